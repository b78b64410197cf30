// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

// The millisecond tick counter: milliseconds since an arbitrary start, as a 32-bit counter that
// wraps after about 49.7 days. Differences taken in uint32_t arithmetic stay right across the
// wrap. Each context has its own clock, so a test may shift its clock to just before the wrap
// without touching another's.
class TickClock {
public:
    uint32_t GetTickCount() const;

    // Added to every reading (tests move the counter near its wrap).
    void setOffset(uint32_t offset) { m_offset = offset; }

private:
    uint32_t m_offset = 0;
};
