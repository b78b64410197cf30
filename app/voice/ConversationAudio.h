// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>

// A capture and a playback stream opened together for the conversation: 48 kHz mono 16-bit in
// frames of 480 samples (10 ms). Both run on the GUI thread; each frame is handed over in an
// event, captured frames as they are complete, playback frames as the device needs them.
class ConversationAudio {
public:
    static constexpr int Rate = 48000;
    static constexpr int FrameSamples = 480;

    // A captured frame; the device wants the next frame to play into the buffer given.
    using CaptureSink = std::function<void(const int16_t* frame)>;
    using PlaySource = std::function<void(int16_t* frame)>;

    virtual ~ConversationAudio() = default;
    virtual bool start(CaptureSink capture, PlaySource play) = 0;
    virtual void stop() = 0;
    // What the devices hold between the air and the frames (capture plus playback), in ms.
    virtual int latencyMs() const = 0;
    // From a frame handed to playback to its echo in a captured frame, for the echo canceller
    // (0: not known).
    virtual int echoDelayMs() const { return latencyMs(); }
};
