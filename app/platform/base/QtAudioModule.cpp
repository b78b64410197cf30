// SPDX-License-Identifier: GPL-3.0-or-later
#include "QtAudioModule.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#include <memory>

#ifndef VELNARO_INSTALL_COMPONENT_DIR
#define VELNARO_INSTALL_COMPONENT_DIR "../lib/velnaro"
#endif

namespace {

constexpr const char* ModuleFile = "libvelnaro-qtaudio.so";

struct Loaded {
    std::unique_ptr<QLibrary> library; // never unloaded: its objects may outlive any owner here
    const QtAudioModule* module = nullptr;
    QString error;
};

Loaded load()
{
    Loaded result;
    if (!QCoreApplication::instance()) {
        result.error = QStringLiteral("no application object");
        return result;
    }
    const QDir bin(QCoreApplication::applicationDirPath());
    const QString paths[] = {
        bin.filePath(QLatin1String(ModuleFile)),
        QDir::cleanPath(
            bin.filePath(QStringLiteral(VELNARO_INSTALL_COMPONENT_DIR "/") + QLatin1String(ModuleFile))),
    };
    for (const QString& path : paths) {
        if (!QFileInfo::exists(path))
            continue;
        result.library = std::make_unique<QLibrary>(path);
        using Entry = const QtAudioModule* (*)();
        if (auto entry = reinterpret_cast<Entry>(result.library->resolve("velnaro_qtaudio_module")))
            result.module = entry();
        else
            result.error = result.library->errorString();
        return result;
    }
    result.error = QStringLiteral("%1 not found beside the program").arg(QLatin1String(ModuleFile));
    return result;
}

} // namespace

const QtAudioModule* QtAudioModule::get(QString* error)
{
    static const Loaded loaded = load();
    if (!loaded.module && error)
        *error = loaded.error;
    return loaded.module;
}
