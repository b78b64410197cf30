// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <vector>

// Appends frames of interleaved samples in channels channels to mono, each frame as the mean of
// its channels: how every sound the program reads becomes the mono it converts and plays.
void appendMono(const float* interleaved, size_t frames, int channels, std::vector<float>& mono);
