// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "EchoDetector.h"
#include "VoiceProcessor.h"

#include <memory>
#include <vector>

namespace webrtc {
class AudioFrame;
class AudioProcessing;
} // namespace webrtc

// Echo cancellation and noise suppression through the audio-processing module (either may be
// off). The far frames are queued inside the module and matched against the captured ones by
// the echo delay: delayMs is the time from a frame's farEnd to its echo's nearEnd (the output
// device's queue ahead of it, the air, the capture device's buffer). With delayMs 0 (not known)
// the module estimates the delay itself, which holds up to about 150 ms. The high-pass filter is
// left to the encoder. The module (some 0.4 MB) is made by prepare() or the first frame, not with
// the program, and first hears half a second of a quiet floor. While the microphone is not heard
// to pick up the speaker (EchoDetector), the canceller is off and only the noise suppressor runs.
class EchoCanceller : public VoiceProcessor {
public:
    EchoCanceller(bool echoCancel, bool noiseSuppress, int delayMs);
    ~EchoCanceller() override;
    EchoCanceller(const EchoCanceller&) = delete;
    EchoCanceller& operator=(const EchoCanceller&) = delete;

    void prepare() override;
    void farEnd(const int16_t* frame) override;
    void nearEnd(int16_t* frame) override;
    void setEchoDelay(int delayMs) override;

private:
    void make();
    void settle();
    size_t heldBack() const;

    const bool m_echoCancel;
    const bool m_noiseSuppress;
    int m_delayMs;
    EchoDetector m_detector;
    std::vector<int16_t> m_history; // the latest capture, the newest frame last
    std::unique_ptr<webrtc::AudioProcessing> m_apm;
    // Kept, not made per frame: each is some 7.7 KB the module's frame zeroes when made.
    std::unique_ptr<webrtc::AudioFrame> m_far;
    std::unique_ptr<webrtc::AudioFrame> m_near;
};
