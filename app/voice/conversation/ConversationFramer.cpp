// SPDX-License-Identifier: GPL-3.0-or-later
#include "ConversationFramer.h"

#include <QtEndian>

// Turns conversation frames into bytes and cuts received bytes back into frames, however the
// connection splits them. Writing keeps no state and does not check the payload, which must be 1
// to MaxPayload bytes long for the receiver to accept it. The receiver keeps incomplete bytes
// between calls, checks the marker once, then hands each whole frame to its sink in order. A
// failure lasts until reset().
QByteArray ConversationFramer::frame(const ConversationFrame& frame)
{
    QByteArray bytes(HeaderSize, Qt::Uninitialized);
    auto* out = reinterpret_cast<uchar*>(bytes.data());
    qToBigEndian<quint16>(quint16(frame.payload.size()), out);
    qToBigEndian<quint32>(frame.sequence, out + 2);
    qToBigEndian<quint32>(frame.timestamp, out + 6);
    return bytes + frame.payload;
}

bool ConversationReceiver::receive(const QByteArray& bytes)
{
    if (m_failed)
        return false;
    m_pending += bytes;
    qsizetype at = 0;
    if (!m_markerSeen) {
        const qsizetype n = std::min<qsizetype>(m_pending.size(), ConversationFramer::MarkerSize);
        // Compares only the bytes that are in: "VO" waits for more, "VX" fails at once.
        if (m_pending.left(n) != QByteArray(ConversationFramer::Marker, n)) {
            m_failed = true;
            m_pending.clear();
            return false;
        }
        if (n < ConversationFramer::MarkerSize)
            return true;
        m_markerSeen = true;
        at = ConversationFramer::MarkerSize;
    }
    // The length is checked as soon as it is in: a broken stream is told at its first bytes.
    while (m_pending.size() - at >= 2) {
        const auto* in = reinterpret_cast<const uchar*>(m_pending.constData() + at);
        const int length = qFromBigEndian<quint16>(in);
        if (length < 1 || length > ConversationFramer::MaxPayload) {
            m_failed = true;
            m_pending.clear();
            return false;
        }
        if (m_pending.size() - at < ConversationFramer::HeaderSize + length)
            break; // the rest of the frame is still on its way
        ConversationFrame frame;
        frame.sequence = qFromBigEndian<quint32>(in + 2);
        frame.timestamp = qFromBigEndian<quint32>(in + 6);
        frame.payload = m_pending.mid(at + ConversationFramer::HeaderSize, length);
        at += ConversationFramer::HeaderSize + length;
        // The sink must not call receive() or reset(), as at still counts into m_pending until the
        // remove() below.
        m_sink(frame);
    }
    m_pending.remove(0, at);
    return true;
}

void ConversationReceiver::reset()
{
    m_pending.clear();
    m_markerSeen = false;
    m_failed = false;
}
