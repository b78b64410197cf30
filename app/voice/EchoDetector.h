// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Whether the microphone hears the loudspeaker at all: the normalised cross-correlation of the
// captured audio with what was played, at every delay up to MaxDelayMs, at 2 kHz, over the
// frames in which something was played. With a headset (or no echo path) the canceller has
// nothing to remove, yet its suppressor still turns the near speech down while both talk.
// Starts as heard (the safe guess); says not heard once, after WarmupMs of played sound,
// SilentProofMs of it passed with no delay correlating. Once heard after the warm-up, it stays
// heard. Frames of 480 samples at 48 kHz, each played one given before the capture that may
// hold its echo.
class EchoDetector {
public:
    static constexpr int MaxDelayMs = 320;
    static constexpr int WarmupMs = 500;
    static constexpr int SilentProofMs = 1000;
    // An echo 6-10 dB down under near speech as loud as the far speech correlates 0.25-0.5,
    // alone 0.85 and more; unrelated speech at most about 0.2 after the warm-up.
    static constexpr double HeardAt = 0.4;
    static constexpr double SilentBelow = 0.2;

    EchoDetector();

    void farEnd(const int16_t* frame);
    void nearEnd(const int16_t* frame);
    bool echoHeard() const { return m_heard; }
    // The highest correlation over the delays now (0 to 1).
    double correlation() const { return m_best; }

private:
    std::vector<float> m_far;      // the played audio at 2 kHz, the newest last
    std::vector<double> m_squares; // running sums of m_far's squares
    std::vector<double> m_xy;      // per delay: smoothed near x far
    std::vector<double> m_xx;      // per delay: smoothed far energy
    double m_yy = 0;               // smoothed near energy
    double m_best = 0;
    int m_silentFrames = 0; // played-speech frames in a row with no delay correlating
    int m_farFrames = 0;    // played-sound frames so far
    bool m_found = false;
    bool m_farActive = false;
    bool m_heard = true;
};
