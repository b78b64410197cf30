// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "VoiceProcessor.h"

#include <memory>

namespace webrtc {
// Declares an echo canceller over WebRTC's audio processing module, forward-declared to keep
// WebRTC's headers out.
class AudioProcessing;
}

// Candidate: the audio-processing module's echo canceller and noise suppressor.
class ApmEchoCanceller : public VoiceProcessor {
public:
    ApmEchoCanceller(bool echoCancel, bool noiseSuppress, int delayHintMs, int suppression = 2,
                     bool agnostic = true);
    // Defined in the .cpp, where AudioProcessing is complete, as unique_ptr needs to delete it.
    ~ApmEchoCanceller() override;
    void farEnd(const int16_t* frame) override;
    void nearEnd(int16_t* frame) override;

private:
    std::unique_ptr<webrtc::AudioProcessing> m_apm;
    int m_delayHintMs;
};
