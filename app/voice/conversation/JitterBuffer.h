// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ConversationFramer.h"

#include <cstdint>
#include <deque>
#include <map>
#include <vector>

// The receiving side's frames between the connection and the player. It plays as soon as the
// arrivals allow: the target is the jitter seen over the last two seconds (a stall excepted),
// measured against the sender's frame clock, plus one frame, and whenever more than the target
// waits (a burst after a stall, a paused reader), the oldest frames are dropped, so the delay
// never grows. A frame missing among those that came is concealed; one not here at its turn
// while nothing after it came is concealed and still played when it comes; when none come (the
// talker's silence, a stall), a few are concealed and then it waits for the next arrival. Each
// sequence number plays at most once.
class JitterBuffer {
public:
    struct Out {
        enum class Kind { Frame, Conceal, Silence };
        Kind kind = Kind::Silence;
        QByteArray payload;
    };
    struct Counters {
        uint64_t played = 0;
        uint64_t concealed = 0;
        uint64_t late = 0;    // came after their turn
        uint64_t dropped = 0; // skipped to catch up
    };

    explicit JitterBuffer(int frameMs = 20) : m_frameMs(frameMs) {}

    void push(const ConversationFrame& frame, uint32_t arrivalMs);
    // The next frame's turn (called once per frame period).
    Out pop(uint32_t nowMs);
    void clear();

    int targetMs() const;
    // How long the frame played last waited, plus how much later than the fastest it came.
    int delayMs() const { return m_delayMs; }
    int waitingFrames() const { return int(m_frames.size()); }
    const Counters& counters() const { return m_counters; }

private:
    struct Held {
        QByteArray payload;
        uint32_t arrival;
        int32_t transit;
    };
    // Takes the fastest transit and the jitter anew after the transits changed.
    void measure();

    int m_frameMs;
    std::map<uint32_t, Held> m_frames;
    std::deque<int32_t> m_transits; // arrival minus frame time, last two seconds, stalls left out
    std::vector<int32_t> m_sorting; // measure()'s room, kept between arrivals
    int32_t m_fastest = 0;          // of m_transits
    int m_jitterMs = 0;             // of m_transits: the 90th percentile above the fastest
    uint32_t m_stalledArrival = 0;  // when the last stalled frame came
    uint32_t m_stalledSince = 0;    // when the first frame of this stall came
    bool m_stalled = false;
    bool m_playing = false;
    uint32_t m_next = 0;
    bool m_started = false; // m_next is valid: nothing before it plays any more
    int m_missing = 0;
    int m_delayMs = 0;
    Counters m_counters;
};
