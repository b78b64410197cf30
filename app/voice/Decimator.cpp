// SPDX-License-Identifier: GPL-3.0-or-later
#include "Decimator.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {
// Eight sums side by side: the compiler keeps a float sum in order, so one running sum would be
// computed a product at a time; eight independent ones go into vector registers. Not inlined:
// inside the caller's loop it is vectorized across outputs instead, with strided loads, three
// times slower.
[[gnu::noinline]] float dot(const float* a, const float* b, size_t n)
{
    constexpr size_t Lanes = 8;
    float lane[Lanes] = {};
    size_t k = 0;
    for (; k + Lanes <= n; k += Lanes)
        for (size_t j = 0; j < Lanes; ++j)
            lane[j] += a[k + j] * b[k + j];
    float sum = 0;
    for (; k < n; ++k)
        sum += a[k] * b[k];
    for (float v : lane)
        sum += v;
    return sum;
}
} // namespace

Decimator::Decimator(int factor, double cutoffHz, double rate) : m_factor(factor)
{
    // 24 taps per factor: the Blackman window's 70 dB reached within 0.9 kHz of the cutoff at
    // 48 kHz, 1.5 ms of delay.
    const int n = 24 * factor;
    m_taps.resize(size_t(n));
    const double fc = cutoffHz / rate;
    double sum = 0;
    for (int i = 0; i < n; ++i) {
        const double t = i - (n - 1) / 2.0;
        const double sinc =
            t == 0 ? 2 * fc : std::sin(2 * std::numbers::pi * fc * t) / (std::numbers::pi * t);
        const double blackman = 0.42 - 0.5 * std::cos(2 * std::numbers::pi * i / (n - 1)) +
                                0.08 * std::cos(4 * std::numbers::pi * i / (n - 1));
        m_taps[size_t(i)] = float(sinc * blackman);
        sum += sinc * blackman;
    }
    for (float& t : m_taps)
        t = float(t / sum);
    m_history.assign(m_taps.size() - 1, 0.0f);
}

void Decimator::process(const int16_t* input, size_t count, std::vector<int16_t>& output)
{
    const size_t keep = m_taps.size() - 1;
    m_history.resize(keep + count);
    for (size_t i = 0; i < count; ++i)
        m_history[keep + i] = float(input[i]);
    for (size_t at = 0; at + size_t(m_factor) <= count; at += size_t(m_factor)) {
        // The output at the slice's input at + factor - 1, from it and the taps-1 before.
        const float* x = m_history.data() + at + size_t(m_factor) - 1;
        output.push_back(
            int16_t(std::clamp(std::lround(dot(m_taps.data(), x, m_taps.size())), -32768L, 32767L)));
    }
    std::copy(m_history.end() - std::ptrdiff_t(keep), m_history.end(), m_history.begin());
    m_history.resize(keep);
}
