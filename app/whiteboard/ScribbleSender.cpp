// SPDX-License-Identifier: GPL-3.0-or-later
#include "ScribbleSender.h"

ScribbleSender::ScribbleSender(Hooks hooks, std::chrono::microseconds pause)
    : m_hooks(std::move(hooks)), m_pause(pause)
{}

// Calls still on the stack hold their own copy of this flag, so they can tell that the sender was
// destroyed during a wait.
ScribbleSender::~ScribbleSender()
{
    *m_alive = false;
}

void ScribbleSender::SendScribbleRecord(ScribbleSocket& socket, const ScribbleRecord& record)
{
    // Encoded now and sent by the loop of the outer call, so this call returns before its record
    // is on the socket.
    if (m_sending) {
        // A handler run inside the wait of the record in progress: this one follows it.
        m_waiting.push_back(record.encode());
        return;
    }
    m_sending = true;
    const std::shared_ptr<bool> alive = m_alive;
    QByteArray next = record.encode();
    for (;;) {
        // Handlers run in here may destroy the sender, so the local flag is tested before any
        // member is touched.
        const bool ok = sendWhole(socket, std::move(next));
        if (!*alive)
            return;
        if (!ok)
            m_waiting.clear(); // the call is over: what waited has nowhere to go
        if (m_waiting.empty())
            break;
        next = std::move(m_waiting.front());
        m_waiting.pop_front();
    }
    m_sending = false;
}

bool ScribbleSender::sendWhole(ScribbleSocket& socket, QByteArray buffer)
{
    const std::shared_ptr<bool> alive = m_alive;
    SendRetry::Steps steps;
    // After a partial send, the next attempt starts at the first byte not yet taken.
    steps.send = [&](qsizetype offset, qsizetype remaining) {
        return socket.Send(buffer.mid(offset), int(remaining));
    };
    steps.usable = [&] { return *alive && socket.IsConnected(); };
    steps.pause = [&] {
        if (m_pause.count() > 0)
            socket.waitForRoom(m_pause);
    };
    steps.status = m_hooks.showBlockingStatus;
    const SendRetry::Outcome outcome = SendRetry::run(buffer.size(), SendRetry::Count::WholeSend, steps);
    if (!*alive)
        return false;
    // Only giving up resets the call; any other end lets the caller go on with the waiting
    // records.
    if (outcome != SendRetry::Outcome::GaveUp)
        return true;
    // m_sending is still set here, so records sent during the reset are queued and then cleared by
    // the caller.
    if (m_hooks.resetConnection)
        m_hooks.resetConnection();
    return false;
}
