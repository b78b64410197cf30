// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtAudioModule.h>

// Plays decoded sound on the default output device, converted to a format the device takes.
SoundOutput* playOnDefaultOutput(const DecodedSound& sound, QString* error);
