// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtAudioModule.h>

// Plays decoded sound on the output with this id (empty: the default), converted to a format the
// device takes.
SoundOutput* playOnOutput(const QByteArray& id, const DecodedSound& sound, QString* error);
