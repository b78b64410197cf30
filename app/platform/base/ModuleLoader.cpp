// SPDX-License-Identifier: GPL-3.0-or-later
#include "ModuleLoader.h"

#include <ModuleInterface.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#include <map>
#include <mutex>
#include <tuple>

#ifndef VELNARO_INSTALL_COMPONENT_DIR
// Joined to the executable's folder in ModuleCandidates, so a program in /usr/bin looks in
// /usr/lib/velnaro. A build may define another path; an absolute one is used as it stands, since
// QDir::filePath returns absolute names unchanged.
#define VELNARO_INSTALL_COMPONENT_DIR "../lib/velnaro"
#endif

QStringList ModuleCandidates(const char* fileName)
{
    // applicationDirPath needs the application object. Without one, the link is resolved and
    // section drops the last component: /usr/bin/velnaro gives /usr/bin.
    const QDir bin(
        QCoreApplication::instance()
            ? QCoreApplication::applicationDirPath()
            : QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(u'/', 0, -2));
    return {bin.filePath(QLatin1String(fileName)),
            QDir::cleanPath(
                bin.filePath(QStringLiteral(VELNARO_INSTALL_COMPONENT_DIR "/") + QLatin1String(fileName)))};
}

const void* LoadModuleEntry(const char* fileName, const char* entry, int32_t version, QString* error)
{
    struct Loaded {
        const void* table = nullptr;
        QString error;
    };
    // Looked for once: callers ask before every use, and the answer does not change.
    static std::mutex guard;
    // Entry and version are part of the key, so one file asked for with two versions gets two
    // separate answers. Failures are kept as well as tables.
    static std::map<std::tuple<QByteArray, QByteArray, int32_t>, Loaded> modules;
    // Held through loading and the module's own calls, so a second thread waits for the finished
    // answer. The mutex is not recursive: a module's entry must not call LoadModuleEntry.
    const std::lock_guard<std::mutex> lock(guard);
    auto [it, first] = modules.try_emplace({QByteArray(fileName), QByteArray(entry), version});
    Loaded& m = it->second;
    if (first) {
        // Stands only when neither candidate exists.
        m.error = QStringLiteral("%1 not found beside the program").arg(QLatin1String(fileName));
        for (const QString& path : ModuleCandidates(fileName)) {
            if (!QFileInfo::exists(path))
                continue;
            // Stays loaded after this goes, refused or not: what it made outlives any owner, and
            // unloading could pull the code from under a table handed out for another entry.
            QLibrary library(path);
            // resolve loads the library on first use. The version is compared before the entry is
            // called, because a table laid out for another version would be misread.
            const auto built = reinterpret_cast<ModuleVersionFn>(library.resolve(ModuleVersionSymbol));
            const auto call = built ? reinterpret_cast<ModuleEntryFn>(library.resolve(entry)) : nullptr;
            if (!built) {
                m.error = QStringLiteral("%1 names no interface version (%2): not loaded")
                              .arg(QLatin1String(fileName), QLatin1String(ModuleVersionSymbol));
            } else if (!call) {
                m.error = library.errorString();
            } else if (const int32_t found = built(); found != version) {
                m.error =
                    QStringLiteral("%1 was built for interface version %2, the program needs %3: not loaded")
                        .arg(QLatin1String(fileName))
                        .arg(found)
                        .arg(version);
            } else {
                m.table = call();
            }
            // The first file that exists decides, even when it was refused; the installed copy is
            // not tried after it.
            break;
        }
    }
    // On success *error is left untouched, so callers must go by the returned pointer.
    if (!m.table && error)
        *error = m.error;
    return m.table;
}
