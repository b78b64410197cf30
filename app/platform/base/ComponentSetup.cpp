// SPDX-License-Identifier: GPL-3.0-or-later
#include "ComponentSetup.h"

#include "Dialogs.h"
#include "ModuleLoader.h"

#include <wirelet/host.h>

#include <QFileInfo>

namespace {

QString progId()
{
    return QLatin1String(wirelet::ProgId_WireletCtrl);
}

} // namespace

namespace ComponentSetup {

QStringList candidateLibraries()
{
    return ModuleCandidates("libwirelet.so");
}

bool ensureRegistered(QString* error)
{
    if (wirelet::host::isRegistered(progId())) {
        // A component another build registered (a sanitizer build beside a release one, say)
        // may not load into this one: the component shipped with this program wins.
        const QFileInfo registered(wirelet::host::registeredLibrary(progId()));
        for (const QString& path : candidateLibraries()) {
            const QFileInfo own(path);
            if (!own.exists())
                continue;
            if (own.canonicalFilePath() != registered.canonicalFilePath())
                wirelet::host::registerLibrary(path); // on failure the old entry stays
            break;
        }
        return true;
    }
    QString lastError = QStringLiteral("libwirelet.so was not found beside the program");
    for (const QString& path : candidateLibraries()) {
        if (!QFileInfo::exists(path))
            continue;
        if (wirelet::host::registerLibrary(path, &lastError) && wirelet::host::isRegistered(progId()))
            return true;
    }
    if (error)
        *error = lastError;
    return false;
}

MessageBoxRouting::MessageBoxRouting(Dialogs& dialogs) : m_dialogs(dialogs)
{
    wirelet::host::setMessageBoxHandler(progId(), this);
}

MessageBoxRouting::~MessageBoxRouting()
{
    wirelet::host::setMessageBoxHandler(progId(), nullptr);
}

void MessageBoxRouting::ShowMessageBox(const QString& text, const QString& title, Icon icon)
{
    Dialogs::Icon i = Dialogs::Icon::Information;
    if (icon == Icon::Warning)
        i = Dialogs::Icon::Warning;
    else if (icon == Icon::Critical)
        i = Dialogs::Icon::Critical;
    // No owner window, as the component's boxes have none.
    m_dialogs.messageBox(text, title, i, Dialogs::Buttons::Ok, nullptr);
}

} // namespace ComponentSetup
