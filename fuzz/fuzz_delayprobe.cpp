// SPDX-License-Identifier: GPL-3.0-or-later
// The delay monitor's arithmetic on a peer's "TimeReturn" argument and on typed intervals.
#include "FuzzInput.h"

#include <DelayProbe.h>

// Drives one DelayProbe through two rounds, the first answered with the raw input, the second with
// the probe's own argument. The second can start only because any reply, even a malformed one,
// ends the first.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = fuzz::latin1(data, size);
    // Little-endian, so 00 00 00 80 gives 2147483648, past the signed range.
    const uint32_t now = size >= 4 ? uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 |
                                         uint32_t(data[3]) << 24
                                   : 0;
    DelayProbe probe;
    const auto sent = probe.probe(now);
    fuzz::check(sent.has_value() && !probe.DelayReady, "a probe goes out when none is outstanding");
    fuzz::check(!probe.probe(now).has_value(), "one probe at a time");
    const auto trip = probe.complete(text, now);
    fuzz::check(probe.DelayReady, "every reply makes the next probe possible");
    bool isNumber = false;
    text.toInt(&isNumber);
    // One-way: a number may still yield no trip.
    fuzz::check(!trip.has_value() || isNumber, "a round trip only for a 32-bit number");
    // Our own probe comes back whole.
    const auto own = probe.probe(now);
    // Same clock value at both ends, so the trip must be exactly 0; an empty result fails too.
    fuzz::check(own && probe.complete(own->mid(5), now) == 0, "our probe's own argument reads back");
    if (const auto ms = DelayProbe::intervalMs(text))
        fuzz::check(*ms >= 0 && *ms <= DelayProbe::MaxIntervalMs, "intervals stay within the timer's range");
    return 0;
}
