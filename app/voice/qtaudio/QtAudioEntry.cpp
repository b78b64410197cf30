// SPDX-License-Identifier: GPL-3.0-or-later
// The module's one entry: everything the program needs of Qt Multimedia.
#include "QtAudioBackend.h"
#include "QtSoundOutput.h"

extern "C" __attribute__((visibility("default"))) const void* velnaro_qtaudio_module()
{
    static const QtAudioModule module{
        &QtAudioBackend::hasInput,
        &QtAudioBackend::hasOutput,
        []() -> AudioBackend* { return new QtAudioBackend; },
        &playOnDefaultOutput,
    };
    return &module;
}
