// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "VoiceProcessor.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>

struct SpeexEchoState_;
struct SpeexPreprocessState_;

// Candidate: the small DSP library's echo canceller and preprocessor (noise suppression).
class SpeexEchoCanceller : public VoiceProcessor {
public:
    SpeexEchoCanceller(bool echoCancel, bool noiseSuppress, int delayHintMs, int tailMs = 200,
                       int suppressDb = -40, int activeSuppressDb = -15);
    ~SpeexEchoCanceller() override;
    void farEnd(const int16_t* frame) override;
    void nearEnd(int16_t* frame) override;

private:
    SpeexEchoState_* m_echo = nullptr;
    SpeexPreprocessState_* m_pre = nullptr;
    // The far frames not yet matched by a captured one; the hint's worth are kept back.
    std::deque<std::array<int16_t, 480>> m_far;
    size_t m_holdFrames = 0;
};
