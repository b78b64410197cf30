// SPDX-License-Identifier: GPL-3.0-or-later
#include "ScribbleSender.h"

#include <thread>

// Pushes one encoded record through a socket that may take only part of it per call, trimming what
// was taken, pausing after refusals and calling the hooks at two refusal counts.
ScribbleSender::ScribbleSender(Hooks hooks, std::chrono::microseconds pause)
    : m_hooks(std::move(hooks)), m_pause(pause)
{}

void ScribbleSender::SendScribbleRecord(ScribbleSocket& socket, const ScribbleRecord& record)
{
    QByteArray buffer = record.encode();
    int failures = 0;
    while (failures < MaxTries && !buffer.isEmpty()) {
        if (!socket.IsConnected())
            return;
        const int taken = socket.Send(buffer, int(buffer.size()));
        if (taken <= 0) {
            // Progress never resets this count, so it totals refusals over the whole record, and
            // the equality test below fires at most once.
            ++failures;
            if (failures == StatusTries && m_hooks.showBlockingStatus)
                m_hooks.showBlockingStatus();
            // No event is run here: the socket gets about a millisecond to drain, off the CPU.
            if (failures < MaxTries && m_pause.count() > 0)
                std::this_thread::sleep_for(m_pause);
        } else {
            // If 30 of 100 bytes were taken, the next Send starts at byte 31.
            buffer.remove(0, std::min<qsizetype>(taken, buffer.size()));
        }
    }
    if (failures >= MaxTries && m_hooks.resetConnection)
        m_hooks.resetConnection();
}
