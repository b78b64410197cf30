// SPDX-License-Identifier: GPL-3.0-or-later
#include "ModuleLoader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#include <map>
#include <utility>

#ifndef VELNARO_INSTALL_COMPONENT_DIR
// Finds a shared library by file name, calls one exported function in it and remembers the table
// that function returns. ModuleCandidates lists the paths and LoadModuleEntry takes the first that
// exists. Both need the application object, which supplies the program's folder.
#define VELNARO_INSTALL_COMPONENT_DIR "../lib/velnaro"
#endif

QStringList ModuleCandidates(const char* fileName)
{
    if (!QCoreApplication::instance())
        return {};
    const QDir bin(QCoreApplication::applicationDirPath());
    // With the default folder, a program in /opt/bin looks in /opt/bin and then in
    // /opt/lib/velnaro, once cleanPath has folded the "..".
    return {bin.filePath(QLatin1String(fileName)),
            QDir::cleanPath(
                bin.filePath(QStringLiteral(VELNARO_INSTALL_COMPONENT_DIR "/") + QLatin1String(fileName)))};
}

const void* LoadModuleEntry(const char* fileName, const char* entry, QString* error)
{
    struct Loaded {
        const void* table = nullptr;
        QString error;
    };
    // Tested before the map is touched, so a call made too early is not remembered as a failure.
    if (!QCoreApplication::instance()) {
        if (error)
            *error = QStringLiteral("no application object");
        return nullptr;
    }
    // Looked for once: callers ask before every use, and the answer does not change.
    static std::map<std::pair<QByteArray, QByteArray>, Loaded> modules;
    auto [it, first] = modules.try_emplace({QByteArray(fileName), QByteArray(entry)});
    Loaded& m = it->second;
    if (first) {
        m.error = QStringLiteral("%1 not found beside the program").arg(QLatin1String(fileName));
        for (const QString& path : ModuleCandidates(fileName)) {
            if (!QFileInfo::exists(path))
                continue;
            QLibrary library(path); // stays loaded after this goes: what it made outlives any owner
            using Entry = const void* (*)();
            // resolve loads the library if needed and gives null when either the load or the
            // lookup of the symbol fails.
            if (auto call = reinterpret_cast<Entry>(library.resolve(entry)))
                m.table = call();
            else
                m.error = library.errorString();
            // The first file that exists decides, even if it failed to load.
            break;
        }
    }
    if (!m.table && error)
        *error = m.error;
    return m.table;
}
