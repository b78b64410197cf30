// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

class WaveStream;
class WireletControl;

// The receiver of the voice channel: cuts the incoming byte stream into chunks of the engine's
// waveChunkSize and files each under stream 21, counting it in ChunksWaiting. The sender adds
// nothing to its slices, so this cut is the only framing there is.
//
// The bytes short of a whole chunk wait here; the engine's PendingVoiceBytes holds their count.
// A window that sets that count to 0 (the talk window, when it loads) empties them.
class VoiceReceiver {
public:
    static constexpr int VoiceStream = 21;

    explicit VoiceReceiver(WaveStream& engine) : m_engine(engine) {}

    // One arrival: what Receive(1) returned and the socket's BytesReceived.
    void Receive(const QByteArray& arrived, int bytesReceived);

    // The voice channel's data-arrived handler: receives what Sock5 holds and files it.
    void DataArrival(WireletControl& Sock5);

    const QByteArray& pending();
    void clear();

private:
    void syncPending();

    WaveStream& m_engine;
    QByteArray m_pending;
};
