// SPDX-License-Identifier: GPL-3.0-or-later
#include "Downmix.h"

// Averages each frame's channels into one sample appended to mono.
void appendMono(const float* interleaved, size_t frames, int channels, std::vector<float>& mono)
{
    // Zero channels would divide by zero below; mono stays unchanged.
    if (channels <= 0)
        return;
    mono.reserve(mono.size() + frames);
    for (size_t f = 0; f < frames; ++f) {
        float sum = 0;
        for (int c = 0; c < channels; ++c)
            sum += interleaved[f * size_t(channels) + size_t(c)];
        mono.push_back(sum / float(channels));
    }
}
