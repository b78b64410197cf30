// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Lowers a mono stream's rate by a whole factor through a windowed-sinc low-pass, computing
// only the samples kept: for a fixed ratio (48 to 8 kHz) a fraction of a general converter's
// cost. Keeps its history between calls, so a stream fed in slices comes out as one piece.
class Decimator {
public:
    Decimator(int factor, double cutoffHz, double rate);
    // Appends count / factor samples (count a multiple of the factor).
    void process(const int16_t* input, size_t count, std::vector<int16_t>& output);

private:
    int m_factor;
    std::vector<float> m_taps;
    std::vector<float> m_history; // the last taps-1 inputs, then the slice being filtered
};
