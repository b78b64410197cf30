// SPDX-License-Identifier: GPL-3.0-or-later
#include "ModuleLoader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#include <map>
#include <memory>

#ifndef VELNARO_INSTALL_COMPONENT_DIR
#define VELNARO_INSTALL_COMPONENT_DIR "../lib/velnaro"
#endif

QStringList ModuleCandidates(const char* fileName)
{
    if (!QCoreApplication::instance())
        return {};
    const QDir bin(QCoreApplication::applicationDirPath());
    return {bin.filePath(QLatin1String(fileName)),
            QDir::cleanPath(
                bin.filePath(QStringLiteral(VELNARO_INSTALL_COMPONENT_DIR "/") + QLatin1String(fileName)))};
}

const void* LoadModuleEntry(const char* fileName, const char* entry, QString* error)
{
    auto fail = [error](const QString& why) -> const void* {
        if (error)
            *error = why;
        return nullptr;
    };
    if (!QCoreApplication::instance())
        return fail(QStringLiteral("no application object"));
    const QStringList paths = ModuleCandidates(fileName);
    // Never unloaded: what a module made may outlive any owner here.
    static std::map<QString, std::unique_ptr<QLibrary>> loaded;
    for (const QString& path : paths) {
        if (!QFileInfo::exists(path))
            continue;
        auto& library = loaded[path];
        if (!library)
            library = std::make_unique<QLibrary>(path);
        using Entry = const void* (*)();
        if (auto call = reinterpret_cast<Entry>(library->resolve(entry)))
            return call();
        return fail(library->errorString());
    }
    return fail(QStringLiteral("%1 not found beside the program").arg(QLatin1String(fileName)));
}
