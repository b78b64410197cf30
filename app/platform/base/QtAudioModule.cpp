// SPDX-License-Identifier: GPL-3.0-or-later
#include "QtAudioModule.h"

#include "ModuleLoader.h"

const QtAudioModule* QtAudioModule::get(QString* error)
{
    struct Loaded {
        const QtAudioModule* module = nullptr;
        QString error;
    };
    static const Loaded loaded = [] {
        Loaded l;
        l.module = static_cast<const QtAudioModule*>(
            LoadModuleEntry("libvelnaro-qtaudio.so", "velnaro_qtaudio_module", &l.error));
        return l;
    }();
    if (!loaded.module && error)
        *error = loaded.error;
    return loaded.module;
}
