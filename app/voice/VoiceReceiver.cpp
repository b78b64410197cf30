// SPDX-License-Identifier: GPL-3.0-or-later
#include "VoiceReceiver.h"

#include "WaveStream.h"

#include <WireletControl.h>

#include <algorithm>

void VoiceReceiver::syncPending()
{
    if (m_engine.counters().PendingVoiceBytes == 0)
        m_pending.clear();
}

const QByteArray& VoiceReceiver::pending()
{
    syncPending();
    return m_pending;
}

void VoiceReceiver::clear()
{
    m_pending.clear();
    m_engine.counters().PendingVoiceBytes = 0;
}

void VoiceReceiver::Receive(const QByteArray& arrived, int bytesReceived)
{
    syncPending();
    // Never trust the count beyond the bytes actually handed over.
    const qsizetype delivered = std::clamp<qsizetype>(bytesReceived, 0, arrived.size());
    QByteArray data = m_pending.isEmpty() ? arrived.left(delivered) : m_pending + arrived.left(delivered);
    m_pending.clear();

    const int chunk = m_engine.waveChunkSize;
    if (chunk <= 0) {
        // No codec to cut for: nothing could ever be filed, so keep nothing.
        m_engine.counters().PendingVoiceBytes = 0;
        return;
    }
    qsizetype at = 0;
    while (data.size() - at >= chunk) {
        // A chunk that finds its ring full is dropped and not counted as waiting.
        if (m_engine.SaveStreamBuffer(VoiceStream, data.mid(at, chunk)))
            m_engine.counters().ChunksWaiting += 1;
        m_engine.AddStreamToQueue(VoiceStream);
        at += chunk;
    }
    m_pending = data.mid(at);
    m_engine.counters().PendingVoiceBytes = int32_t(m_pending.size());
}

void VoiceReceiver::DataArrival(WireletControl& Sock5)
{
    const QByteArray arrived = Sock5.ReceiveBytes();
    Receive(arrived, Sock5.BytesReceived());
}
