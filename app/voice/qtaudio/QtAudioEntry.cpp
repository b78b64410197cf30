// SPDX-License-Identifier: GPL-3.0-or-later
// The module's entries: its interface version, and everything the program needs of Qt Multimedia.
#include "QtAudioDevices.h"
#include "QtDuplexDevice.h"
#include "QtSoundOutput.h"

#include <ModuleInterface.h>

VELNARO_MODULE_EXPORT int32_t velnaro_module_version()
{
    return QtAudioModule::InterfaceVersion;
}

VELNARO_MODULE_EXPORT const void* velnaro_qtaudio_module()
{
    static const QtAudioModule module{
        &hasQtAudioInput, &hasQtAudioOutput, &qtAudioInputs,       &qtAudioOutputs, &openQtCapture,
        &openQtPlayback,  &playOnOutput,     &watchQtAudioDevices, &openQtDuplex,
    };
    return &module;
}
