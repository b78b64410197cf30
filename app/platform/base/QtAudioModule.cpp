// SPDX-License-Identifier: GPL-3.0-or-later
#include <QtAudioModule.h>

#include "ModuleLoader.h"

// Fetches the audio module's table through LoadModuleEntry, which caches the answer, and casts it
// to the type that InterfaceVersion vouches for.
const QtAudioModule* QtAudioModule::get(QString* error)
{
    return static_cast<const QtAudioModule*>(
        LoadModuleEntry("libvelnaro-qtaudio.so", "velnaro_qtaudio_module", InterfaceVersion, error));
}
