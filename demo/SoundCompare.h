// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <cstdint>
#include <vector>

// Sound read back from the files the copies write, to say what was heard.
namespace SoundCompare {
// Any sound file as samples around 0 at its own rate (8 kHz for what the program writes);
// empty when it cannot be read.
std::vector<double> samplesOf(const QString& path);
// The best normalised correlation of heard against said over lags 0 to maxLag (heard may lag
// said): 1 for the same audio, near 0 for unrelated audio.
double similarity(const std::vector<double>& said, const std::vector<double>& heard, int maxLag);
// The file as 8-bit unsigned samples (128 is silence), as the program's own tests compare them.
std::vector<uint8_t> bytesOf(const std::vector<double>& samples);
// Writes silence, then the samples, as a 16-bit 8 kHz mono WAV file; false when it cannot.
bool writeAfterSilence(const QString& path, const std::vector<double>& samples, double silentSeconds);
// Writes silentSeconds of silence, then the speech file over and over until the file holds about
// megabytes, as a 16-bit 8 kHz mono WAV file (a long greeting); false when it cannot.
bool writeRepeated(const QString& speech, const QString& path, double megabytes, int silentSeconds = 0);
// Samples above a quiet floor: speech, not the silence around it.
double speechSeconds(const std::vector<double>& samples, int rate = 8000);
} // namespace SoundCompare
