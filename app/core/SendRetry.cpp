// SPDX-License-Identifier: GPL-3.0-or-later
#include "SendRetry.h"

#include <algorithm>

// Offers the unsent tail of a message again and again until all of it is taken, checking usable
// before each attempt; a length of zero or less is Sent without calling any step.
SendRetry::Outcome SendRetry::run(qsizetype length, Count count, const Steps& steps)
{
    qsizetype offset = 0;
    int tries = 0;
    while (offset < length) {
        if (steps.usable && !steps.usable())
            return Outcome::Dropped;
        const qsizetype remaining = length - offset;
        const int taken = steps.send(offset, remaining);
        if (taken > 0) {
            offset += std::min<qsizetype>(taken, remaining);
            // With WholeSend, 49999 refusals, one accepted part and one more refusal give up; with
            // SinceProgress that last refusal counts as the first.
            if (count == Count::SinceProgress)
                tries = 0;
            if (offset < length && steps.afterPart)
                steps.afterPart();
            continue;
        }
        ++tries;
        if (tries == StatusTries && steps.status)
            steps.status();
        if (tries >= MaxTries || (steps.worthRetrying && !steps.worthRetrying()))
            return Outcome::GaveUp;
        if (steps.pause)
            steps.pause();
    }
    return Outcome::Sent;
}
