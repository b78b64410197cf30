// SPDX-License-Identifier: GPL-3.0-or-later
#include "EchoDetector.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr size_t Frame = 480;
constexpr size_t Factor = 24; // 48 kHz to 2 kHz: speech's strongest band is enough to find it
constexpr size_t Low = Frame / Factor;
constexpr size_t Delays = size_t(EchoDetector::MaxDelayMs) * 2;
// Sums over about two thirds of a second of played speech: shorter ones correlated unrelated
// speech by chance up to 0.3, longer ones are slower to find an echo.
constexpr double Keep = 0.985;
// Played audio below this mean level (about -50 dBFS) tells nothing.
constexpr double ActiveLevel = 100.0;

void decimate(const int16_t* frame, float* out)
{
    for (size_t i = 0; i < Low; ++i) {
        int sum = 0;
        for (size_t k = 0; k < Factor; ++k)
            sum += frame[i * Factor + k];
        out[i] = float(sum) / float(Factor);
    }
}
} // namespace

EchoDetector::EchoDetector()
    : m_far(Delays + Low, 0.0f), m_squares(Delays + Low + 1, 0.0), m_xy(Delays, 0.0), m_xx(Delays, 0.0)
{}

void EchoDetector::farEnd(const int16_t* frame)
{
    std::move(m_far.begin() + Low, m_far.end(), m_far.begin());
    decimate(frame, m_far.data() + m_far.size() - Low);
    double level = 0;
    for (size_t i = 0; i < Frame; ++i)
        level += std::abs(double(frame[i]));
    m_farActive = level / double(Frame) >= ActiveLevel;
}

void EchoDetector::nearEnd(const int16_t* frame)
{
    // Only played speech can show an echo; near speech alone would only dilute the measure.
    if (!m_farActive)
        return;
    float near[Low];
    decimate(frame, near);
    double yy = 0;
    for (float v : near)
        yy += double(v) * double(v);
    m_yy = Keep * m_yy + yy;
    // near[i] is heard at the newest far sample's time; delay d pairs it with far sample
    // end - Low + i - d.
    const size_t newest = m_far.size() - Low;
    // The far energy under each delay's window, from running sums of its squares.
    m_squares[0] = 0;
    for (size_t k = 0; k < m_far.size(); ++k)
        m_squares[k + 1] = m_squares[k] + double(m_far[k]) * double(m_far[k]);
    // Every delay's product summed at once, sample by sample: the delays' sums are independent,
    // so they go in vector registers instead of one long chain of additions per delay (each
    // still adds its products in the same order).
    // byOldest[j] is delay Delays - 1 - j.
    double byOldest[Delays] = {};
    for (size_t i = 0; i < Low; ++i) {
        const double n = near[i];
        const float* far = m_far.data() + newest + i - (Delays - 1);
        for (size_t j = 0; j < Delays; ++j)
            byOldest[j] += n * double(far[j]);
    }
    double best = 0; // the highest xy^2 / xx; over yy, the correlation squared
    for (size_t d = 0; d < Delays; ++d) {
        m_xy[d] = Keep * m_xy[d] + byOldest[Delays - 1 - d];
        m_xx[d] = Keep * m_xx[d] + (m_squares[newest - d + Low] - m_squares[newest - d]);
        if (m_xx[d] > 0)
            best = std::max(best, m_xy[d] * m_xy[d] / m_xx[d]);
    }
    m_best = m_yy > 0 ? std::sqrt(best / m_yy) : 0;
    // The first frames' sums are too short to tell chance from an echo.
    if (++m_farFrames < WarmupMs / 10)
        return;
    if (m_best >= HeardAt) {
        m_found = true;
        m_heard = true;
    } else if (!m_found && m_best < SilentBelow) {
        if (++m_silentFrames >= SilentProofMs / 10)
            m_heard = false;
    } else {
        m_silentFrames = 0;
    }
}
