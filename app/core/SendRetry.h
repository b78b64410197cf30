// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

#include <chrono>
#include <functional>

// The retry rule of the blocking sends (SendText, SendBuffer, SendScribbleRecord): an attempt
// the socket refuses is counted, the 25000th refusal asks for the blocking status, the 50000th
// ends the send as given up. Each attempt after a refusal first pauses: each caller waits, with
// events running, until its socket can take data or about Pause has passed. On a modern machine
// 50000 bare attempts pass in a fraction of a second, so without the pause a momentary full
// buffer would end the call.
class SendRetry {
public:
    static constexpr int MaxTries = 50000;
    static constexpr int StatusTries = 25000;
    static constexpr std::chrono::milliseconds Pause{1};

    // Whether a send that makes progress starts its count afresh (SendBuffer) or the count runs
    // over the whole send (SendText, SendScribbleRecord).
    enum class Count { WholeSend, SinceProgress };
    enum class Outcome {
        Sent,
        GaveUp,  // refused MaxTries times, or refused where retrying cannot help
        Dropped, // the rest was left unsent: the socket was gone or had no connection
    };

    // The parts of one send; only send is required.
    struct Steps {
        // Offers the remaining units from offset on; the number the socket took, or <= 0 when
        // it refused.
        std::function<int(qsizetype offset, qsizetype remaining)> send;
        // Asked before every attempt: false drops the rest.
        std::function<bool()> usable;
        // Asked after a refusal: false gives up at once (no attempt could succeed).
        std::function<bool()> worthRetrying;
        // Runs between a refusal and the next attempt.
        std::function<void()> pause;
        // Runs after the socket took a part, before the rest is offered.
        std::function<void()> afterPart;
        // Runs at the StatusTries-th refusal.
        std::function<void()> status;
    };

    // Sends length units (characters or bytes) as the steps say.
    static Outcome run(qsizetype length, Count count, const Steps& steps);
};
