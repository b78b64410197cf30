// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <cstdint>
#include <optional>

// The arithmetic of the round-trip monitor, apart from any window or timer. At most one probe
// is outstanding: DelayReady is cleared when one is sent and set again by every reply.
class DelayProbe {
public:
    // No probe outstanding: the next tick may send one.
    bool DelayReady = true;

    // The probe for the tick count now ("Delay" + t, t as a 32-bit signed decimal), or nothing
    // while a probe is outstanding. Clears DelayReady when it gives one.
    std::optional<QString> probe(uint32_t now);

    // Completion for the argument of a "TimeReturn": the round trip in milliseconds, or nothing
    // when the argument is not a 32-bit integer. Sets DelayReady either way.
    std::optional<int32_t> complete(const QString& argument, uint32_t now);

    // The timer interval for the text typed into the interval box, in milliseconds rounded to
    // the nearest (halves to even): 0 (the timer stops) to 65535, or nothing when the text is
    // not a number or gives an interval the timer cannot take (negative, above 65535 ms).
    static std::optional<int> intervalMs(const QString& seconds);

    static constexpr int MaxIntervalMs = 65535;
};
