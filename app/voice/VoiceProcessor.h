// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

// Processing of the conversation's audio: 48 kHz mono 16-bit, frames of 480 samples (10 ms).
class VoiceProcessor {
public:
    virtual ~VoiceProcessor() = default;
    // Before the first frame of a conversation, on the thread that starts it: a processor may
    // make its heavy parts here rather than at the program's start.
    virtual void prepare() {}
    // The frame about to be played (the far end), handed over before it reaches the device.
    virtual void farEnd(const int16_t* frame) = 0;
    // A captured frame (the near end), cleaned in place.
    virtual void nearEnd(int16_t* frame) = 0;
    // From a frame's farEnd to its echo's nearEnd, as the devices report it (0: not known).
    virtual void setEchoDelay(int delayMs) { (void)delayMs; }
};
