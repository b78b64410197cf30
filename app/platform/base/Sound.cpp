// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sound.h"

#include <algorithm>

// Measures loudness in two passes, first the mean and then the average distance from it.
uint8_t SAvg(const uint8_t* buffer, int32_t length)
{
    if (!buffer || length <= 0)
        return 0;
    uint64_t sum = 0;
    for (int32_t i = 0; i < length; ++i)
        sum += buffer[i];
    const double mean = double(sum) / double(length);
    double deviation = 0;
    for (int32_t i = 0; i < length; ++i)
        deviation += buffer[i] > mean ? buffer[i] - mean : mean - buffer[i];
    // Samples 126 and 130 have mean 128 and total deviation 4, giving 3 * 4 / 2 = 6.
    const double level = 3.0 * deviation / double(length);
    return uint8_t(std::min(255.0, level + 0.5));
}
