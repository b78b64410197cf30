// SPDX-License-Identifier: GPL-3.0-or-later
#include "SpeexEchoCanceller.h"

#include <speex/speex_echo.h>
#include <speex/speex_preprocess.h>

#include <algorithm>
#include <cstring>

namespace {
// Runs captured frames through Speex: first the echo canceller, if wanted, then the preprocessor.
// farEnd queues played frames and nearEnd takes one per captured frame as the echo reference,
// keeping some back to allow for the device delay.
constexpr int Rate = 48000;
constexpr int Frame = 480;
} // namespace

// The hold is the delay hint less one frame, in whole frames: 50 ms gives (50 - 10) / 10 = 4, and
// hints under 20 ms give 0. The default 200 ms tail makes a filter of 9600 samples.
SpeexEchoCanceller::SpeexEchoCanceller(bool echoCancel, bool noiseSuppress, int delayHintMs, int tailMs,
                                       int suppressDb, int activeSuppressDb)
    : m_holdFrames(size_t(std::max(0, delayHintMs - 10) / 10))
{
    if (echoCancel) {
        m_echo = speex_echo_state_init(Frame, Rate * tailMs / 1000);
        int rate = Rate;
        speex_echo_ctl(m_echo, SPEEX_ECHO_SET_SAMPLING_RATE, &rate);
    }
    m_pre = speex_preprocess_state_init(Frame, Rate);
    int on = noiseSuppress ? 1 : 0;
    speex_preprocess_ctl(m_pre, SPEEX_PREPROCESS_SET_DENOISE, &on);
    if (m_echo) {
        speex_preprocess_ctl(m_pre, SPEEX_PREPROCESS_SET_ECHO_STATE, m_echo);
        speex_preprocess_ctl(m_pre, SPEEX_PREPROCESS_SET_ECHO_SUPPRESS, &suppressDb);
        speex_preprocess_ctl(m_pre, SPEEX_PREPROCESS_SET_ECHO_SUPPRESS_ACTIVE, &activeSuppressDb);
    }
}

SpeexEchoCanceller::~SpeexEchoCanceller()
{
    // The preprocessor goes first because it holds a pointer to the echo state.
    speex_preprocess_state_destroy(m_pre);
    if (m_echo)
        speex_echo_state_destroy(m_echo);
}

void SpeexEchoCanceller::farEnd(const int16_t* frame)
{
    // Without a canceller nearEnd never empties the queue, so it must not be filled.
    if (!m_echo)
        return;
    std::array<int16_t, Frame> f;
    std::copy(frame, frame + Frame, f.begin());
    m_far.push_back(f);
}

void SpeexEchoCanceller::nearEnd(int16_t* frame)
{
    if (m_echo) {
        // Stays silent until more than the held frames are queued: with a hold of 4, the fifth
        // played frame releases the first.
        std::array<int16_t, Frame> far{};
        if (m_far.size() > m_holdFrames) {
            far = m_far.front();
            m_far.pop_front();
        }
        std::array<int16_t, Frame> out;
        speex_echo_cancellation(m_echo, frame, far.data(), out.data());
        std::memcpy(frame, out.data(), sizeof out);
    }
    speex_preprocess_run(m_pre, frame);
}
