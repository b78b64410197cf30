// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ScribbleRecord.h"
#include "SendRetry.h"

#include <chrono>
#include <functional>

// The whiteboard socket as the record sender uses it.
class ScribbleSocket {
public:
    virtual ~ScribbleSocket() = default;
    // Bytes taken from the front of bytes (at most length), or -1 when none could be taken.
    virtual int Send(const QByteArray& bytes, int length) = 0;
    virtual bool IsConnected() = 0;
};

// SendScribbleRecord: puts one record on the socket whole, retrying while the socket takes
// nothing. It runs no other handler while it waits (the pause between refused attempts is a
// plain sleep), so one record is never split by another on the stream. It retries as SendRetry
// says, counting over the whole record; when that gives up it resets the call. A record for a
// connection that is not there (closed, or not yet up) is dropped: no peer would read it.
class ScribbleSender {
public:
    struct Hooks {
        std::function<void()> showBlockingStatus;
        std::function<void()> resetConnection; // with the "Cannot communicate" box
    };

    explicit ScribbleSender(Hooks hooks, std::chrono::microseconds pause = SendRetry::Pause);

    void SendScribbleRecord(ScribbleSocket& socket, const ScribbleRecord& record);

private:
    Hooks m_hooks;
    std::chrono::microseconds m_pause;
};
