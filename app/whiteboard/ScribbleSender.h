// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ScribbleRecord.h"
#include "SendRetry.h"

#include <chrono>
#include <deque>
#include <functional>
#include <memory>

// The whiteboard socket as the record sender uses it.
class ScribbleSocket {
public:
    virtual ~ScribbleSocket() = default;
    // Bytes taken from the front of bytes (at most length), or -1 when none could be taken.
    virtual int Send(const QByteArray& bytes, int length) = 0;
    virtual bool IsConnected() = 0;
    // Waits, running events, until the socket may take data again or upTo has passed. Any
    // handler may run meanwhile. Without events to run (the default) it returns at once.
    virtual void waitForRoom(std::chrono::microseconds upTo) { (void)upTo; }
};

// SendScribbleRecord: puts one record on the socket whole, retrying while the socket takes
// nothing. Between refused attempts it waits on the socket with events running, as the other
// senders do, so the window stays alive while the peer does not read. A record sent by a handler
// that runs inside that wait goes out after the one in progress, so one record is never split by
// another on the stream. It retries as SendRetry says, counting over the whole
// record; when that gives up it resets the call. A record for a connection that is not there (closed, or not
// yet up) is dropped: no peer would read it.
class ScribbleSender {
public:
    struct Hooks {
        std::function<void()> showBlockingStatus;
        std::function<void()> resetConnection; // with the "Cannot communicate" box
    };

    explicit ScribbleSender(Hooks hooks, std::chrono::microseconds pause = SendRetry::Pause);
    ~ScribbleSender();

    void SendScribbleRecord(ScribbleSocket& socket, const ScribbleRecord& record);

private:
    // False when the attempts ran out (the call was reset) or the sender is gone.
    bool sendWhole(ScribbleSocket& socket, QByteArray buffer);

    Hooks m_hooks;
    std::chrono::microseconds m_pause;
    bool m_sending = false;
    std::deque<QByteArray> m_waiting; // records sent from inside a wait, in order
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
