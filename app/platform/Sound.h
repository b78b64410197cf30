// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

// The level of a buffer of 8-bit unsigned mono PCM: 0 for silence, growing with loudness, 255 at
// most. It is twice the mean distance of the samples from their own average (the average, not
// 128, so a microphone with a DC offset still reads silence as silence): quantisation noise reads
// 0 to 2, normal speech 15 to 50, a full-scale square wave 255. Null or empty buffers read 0.
uint8_t SAvg(const uint8_t* buffer, int32_t length);
