// SPDX-License-Identifier: GPL-3.0-or-later
#include "TickCount.h"

#include <chrono>

// Counts from the steady clock, so wall-clock changes never shift it.
uint32_t TickClock::GetTickCount() const
{
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    // Modulo 2^32: 4294967301 ms becomes 5 before the offset.
    return static_cast<uint32_t>(static_cast<uint64_t>(ms)) + m_offset;
}
