// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

#include <cstdint>
#include <functional>

// One conversation frame as it travels on the talk connection.
struct ConversationFrame {
    uint32_t sequence = 0;  // counts 20 ms (or 10 ms) frames, sent or not (silence is not sent)
    uint32_t timestamp = 0; // when its first sample was captured, ms on the sender's clock
    QByteArray payload;     // one Opus packet
};

// The conversation stream on the talk connection: the 4 bytes "VOX1" once, then per frame a
// 2-byte payload length (1 to 1275), a 4-byte sequence number and a 4-byte capture timestamp,
// all big-endian, and the payload.
class ConversationFramer {
public:
    static constexpr char Marker[] = "VOX1";
    static constexpr int MarkerSize = 4;
    static constexpr int HeaderSize = 10;
    static constexpr int MaxPayload = 1275;

    // The bytes of the stream's start.
    static QByteArray marker() { return QByteArray(Marker, MarkerSize); }
    static QByteArray frame(const ConversationFrame& frame);
};

// Cuts the bytes of the talk connection back into frames. Anything that is not this stream (a
// wrong start, a length out of range) is an error, after which it takes nothing more: the
// connection is to be closed.
class ConversationReceiver {
public:
    using FrameSink = std::function<void(const ConversationFrame&)>;

    explicit ConversationReceiver(FrameSink sink) : m_sink(std::move(sink)) {}

    // False once the stream was found broken.
    bool receive(const QByteArray& bytes);
    bool failed() const { return m_failed; }
    // A new connection: the marker is expected again.
    void reset();

private:
    FrameSink m_sink;
    QByteArray m_pending;
    bool m_markerSeen = false;
    bool m_failed = false;
};
