// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// For tests that link the platform base: whether the sound server offers an output, asked
// through the program's own device module, which must load.
#include <QtAudioModule.h>

#include <QtGlobal>

inline bool hasSoundOutput()
{
    QString error;
    const QtAudioModule* devices = QtAudioModule::get(&error);
    if (!devices)
        qFatal("the sound-device module did not load: %s", qPrintable(error));
    return devices->hasOutput();
}
