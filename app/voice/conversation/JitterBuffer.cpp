// SPDX-License-Identifier: GPL-3.0-or-later
#include "JitterBuffer.h"

#include <algorithm>

namespace {
constexpr int ConcealFrames = 3; // after this many with nothing to play, wait for arrivals
constexpr int StallMs = 100;     // a transit this much above the usual is a stall, not jitter
constexpr int MaxTargetMs = 200;
constexpr int32_t MaxJitterMs = 60000;

// Transits hold the peer's clock, which may start anywhere: their differences wrap, never overflow.
int32_t difference(int32_t later, int32_t earlier)
{
    return int32_t(uint32_t(later) - uint32_t(earlier));
}
} // namespace

void JitterBuffer::push(const ConversationFrame& frame, uint32_t arrivalMs)
{
    // Measured on the sender's frame clock, its sequence numbers: a sender stamps a frame when its
    // capture hands it over, so frames handed over together look as if they had been captured
    // together and their arrival in a lump as no jitter at all.
    const int32_t transit = int32_t(arrivalMs - frame.sequence * uint32_t(m_frameMs));
    const size_t window = size_t(2000 / m_frameMs);
    bool counts = true; // as jitter
    if (!m_transits.empty()) {
        const int32_t fastest = m_fastest;
        // The frames released together with a stalled one are the stall's tail, not jitter.
        const bool stallTail = m_stalled && int32_t(arrivalMs - m_stalledArrival) < m_frameMs / 2;
        if (difference(fastest, transit) >= StallMs) {
            // Far earlier than the fastest: the sender's frame clock jumped ahead, and the old
            // transits no longer compare.
            m_transits.clear();
            m_stalled = false;
        } else if (difference(transit, fastest) >= m_jitterMs + StallMs) {
            if (!m_stalled)
                m_stalledSince = arrivalMs;
            m_stalled = true;
            m_stalledArrival = arrivalMs;
            counts = int32_t(arrivalMs - m_stalledSince) >= StallMs;
            if (counts) {
                // Still this late long after a stall would have passed: the sender's frame clock
                // fell behind (its capture paused), so the old transits no longer compare.
                m_transits.clear();
                m_stalled = false;
            }
        } else if (stallTail) {
            counts = false;
        } else {
            m_stalled = false;
        }
    }
    if (counts)
        m_transits.push_back(transit);
    while (m_transits.size() > window)
        m_transits.pop_front();
    measure();
    if (m_started && int32_t(frame.sequence - m_next) < 0) {
        ++m_counters.late;
        return;
    }
    m_frames.emplace(frame.sequence, Held{frame.payload, arrivalMs, transit});
}

void JitterBuffer::measure()
{
    if (m_transits.empty()) {
        m_fastest = 0;
        m_jitterMs = 0;
        return;
    }
    m_fastest = *std::min_element(m_transits.begin(), m_transits.end());
    if (m_transits.size() < 2) {
        m_jitterMs = 0;
        return;
    }
    m_sorting.assign(m_transits.begin(), m_transits.end());
    const auto at = m_sorting.begin() + qsizetype(m_sorting.size() * 9 / 10);
    std::nth_element(m_sorting.begin(), at, m_sorting.end());
    m_jitterMs = int(std::clamp(difference(*at, m_fastest), 0, MaxJitterMs));
}

int JitterBuffer::targetMs() const
{
    return std::min(MaxTargetMs, m_jitterMs + m_frameMs);
}

JitterBuffer::Out JitterBuffer::pop(uint32_t nowMs)
{
    Out out;
    if (!m_playing) {
        // Wait until the first frame has been here for the target.
        if (m_frames.empty() || int32_t(nowMs - m_frames.begin()->second.arrival) < targetMs() - m_frameMs)
            return out;
        m_playing = true;
        m_started = true;
        m_next = m_frames.begin()->first;
        m_missing = 0;
    }
    // More waiting than the target: skip the oldest to catch up.
    if (!m_frames.empty()) {
        const int targetFrames = std::max(1, (targetMs() + m_frameMs - 1) / m_frameMs);
        const uint32_t newest = m_frames.rbegin()->first;
        if (int32_t(newest - m_next) > targetFrames) {
            const uint32_t from = newest - uint32_t(targetFrames) + 1;
            m_counters.dropped += uint64_t(int32_t(from - m_next));
            m_next = from;
        }
        while (!m_frames.empty() && int32_t(m_frames.begin()->first - m_next) < 0)
            m_frames.erase(m_frames.begin());
    }
    const auto it = m_frames.find(m_next);
    if (it != m_frames.end()) {
        out.kind = Out::Kind::Frame;
        out.payload = it->second.payload;
        const int32_t fastest = m_transits.empty() ? it->second.transit : m_fastest;
        m_delayMs = int(int32_t(nowMs - it->second.arrival) +
                        std::clamp(difference(it->second.transit, fastest), 0, MaxJitterMs));
        m_frames.erase(it);
        ++m_counters.played;
        m_missing = 0;
    } else if (!m_frames.empty()) {
        out.kind = Out::Kind::Conceal; // lost: those after it came
        ++m_counters.concealed;
    } else if (++m_missing <= ConcealFrames) {
        // Not here yet, maybe only a moment late: it still plays when it comes, a frame later,
        // and what that adds to the delay is caught up above once more waits than the target.
        out.kind = Out::Kind::Conceal;
        ++m_counters.concealed;
        return out;
    } else {
        m_playing = false; // nothing comes: the next arrival starts afresh
        return out;
    }
    ++m_next;
    return out;
}

void JitterBuffer::clear()
{
    m_frames.clear();
    m_transits.clear();
    measure();
    m_stalled = false;
    m_playing = false;
    m_started = false;
    m_missing = 0;
    m_delayMs = 0;
}
