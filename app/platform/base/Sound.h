// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

// The level of a buffer of 8-bit unsigned mono PCM: 0 for silence, growing with loudness, 255 at
// most. It is three times the mean distance of the samples from their own average (the average,
// not 128, so a microphone with a DC offset still reads silence as silence). Scaled so that the
// voice-activation threshold of 6 and the 0 to 60 meter fit speech: quantisation noise reads 0 to
// 2, the pauses of normal speech up to about 6, its voiced slices 12 to 50, a full-scale square
// wave 255. Null or empty buffers read 0.
uint8_t SAvg(const uint8_t* buffer, int32_t length);
