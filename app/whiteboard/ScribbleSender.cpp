// SPDX-License-Identifier: GPL-3.0-or-later
#include "ScribbleSender.h"

#include <thread>

ScribbleSender::ScribbleSender(Hooks hooks, std::chrono::microseconds pause)
    : m_hooks(std::move(hooks)), m_pause(pause)
{}

void ScribbleSender::SendScribbleRecord(ScribbleSocket& socket, const ScribbleRecord& record)
{
    const QByteArray buffer = record.encode();
    SendRetry::Steps steps;
    steps.send = [&](qsizetype offset, qsizetype remaining) {
        return socket.Send(buffer.mid(offset), int(remaining));
    };
    steps.usable = [&] { return socket.IsConnected(); };
    // No event is run here: the socket gets about a millisecond to drain, off the CPU.
    steps.pause = [this] {
        if (m_pause.count() > 0)
            std::this_thread::sleep_for(m_pause);
    };
    steps.status = m_hooks.showBlockingStatus;
    if (SendRetry::run(buffer.size(), SendRetry::Count::WholeSend, steps) == SendRetry::Outcome::GaveUp &&
        m_hooks.resetConnection)
        m_hooks.resetConnection();
}
