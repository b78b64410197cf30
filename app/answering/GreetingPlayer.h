// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class AudioBackend;

// Plays a received greeting to the end, waiting with events running: decoded by the sound-file
// library, mixed to mono and converted to 8 kHz, then played on the output of the audio back-end
// given, the device the messages play on (a WAV file with --audio-out). Only what the library
// reads as sound is played.
namespace GreetingPlayer {

// False with a reason when the file is not sound; true once it has played (or there was no
// output device to play it on).
bool play(AudioBackend& backend, const QString& path, QString* error = nullptr);

} // namespace GreetingPlayer
