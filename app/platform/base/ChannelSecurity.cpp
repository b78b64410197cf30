// SPDX-License-Identifier: GPL-3.0-or-later
#include "ChannelSecurity.h"

#include <sodium.h>

#include <QtEndian>

namespace {

using State = crypto_secretstream_xchacha20poly1305_state;
constexpr int Tag = crypto_secretstream_xchacha20poly1305_ABYTES;

} // namespace

struct ChannelSecurity::Sender {
    ChannelSecurity::Key key{};
    State state{};
    bool started = false;
    QByteArray first;
    bool active = false;
};

struct ChannelSecurity::Reader {
    ChannelSecurity::Key key{};
    State state{};
    bool keyed = false;
    bool started = false;
    std::function<bool(QByteArrayView)> check;
};

ChannelSecurity::ChannelSecurity() : m_send(std::make_unique<Sender>()), m_read(std::make_unique<Reader>())
{
    static const bool ready = sodium_init() >= 0;
    (void)ready;
}

ChannelSecurity::~ChannelSecurity()
{
    sodium_memzero(m_send->key.data(), m_send->key.size());
    sodium_memzero(&m_send->state, sizeof(State));
    sodium_memzero(m_read->key.data(), m_read->key.size());
    sodium_memzero(&m_read->state, sizeof(State));
}

void ChannelSecurity::sendEncrypted(const Key& key, const QByteArray& first)
{
    m_send->key = key;
    m_send->first = first;
    m_send->active = true;
    m_sendMarker.clear();
}

void ChannelSecurity::sendAfterMarker(const QByteArray& marker, const Key& key)
{
    m_send->key = key;
    m_sendMarker = marker;
    m_sendMatched = 0;
}

void ChannelSecurity::receiveEncrypted()
{
    m_readSealed = true;
    m_readMarker.clear();
}

void ChannelSecurity::receiveAfterMarker(const QByteArray& marker)
{
    m_readMarker = marker;
    m_readMatched = 0;
}

void ChannelSecurity::setReceiveKey(const Key& key, std::function<bool(QByteArrayView)> check)
{
    m_read->key = key;
    m_read->keyed = true;
    m_read->check = std::move(check);
}

bool ChannelSecurity::plainSoFar() const
{
    return !m_send->active && !m_readSealed;
}

void ChannelSecurity::seal(QByteArrayView plain, QByteArray& wire)
{
    Sender& s = *m_send;
    if (!s.started) {
        const qsizetype at = wire.size();
        wire.resize(at + HeaderSize);
        crypto_secretstream_xchacha20poly1305_init_push(
            &s.state, reinterpret_cast<unsigned char*>(wire.data() + at), s.key.data());
        s.started = true;
        if (!s.first.isEmpty()) {
            const QByteArray first = std::exchange(s.first, {});
            seal(first, wire);
        }
    }
    const qsizetype records = (plain.size() + SealPlain - 1) / SealPlain;
    const qsizetype need = wire.size() + plain.size() + records * (LengthSize + Tag);
    if (wire.capacity() < need)
        wire.reserve(std::max(need, 2 * wire.size())); // appended to again and again: doubles
    for (qsizetype at = 0; at < plain.size(); at += SealPlain) {
        const QByteArrayView piece = plain.sliced(at, std::min<qsizetype>(SealPlain, plain.size() - at));
        const qsizetype start = wire.size();
        wire.resize(start + LengthSize + piece.size() + Tag);
        auto* out = reinterpret_cast<unsigned char*>(wire.data() + start);
        qToBigEndian<quint32>(quint32(piece.size() + Tag), out);
        crypto_secretstream_xchacha20poly1305_push(&s.state, out + LengthSize, nullptr,
                                                   reinterpret_cast<const unsigned char*>(piece.data()),
                                                   quint64(piece.size()), nullptr, 0, 0);
    }
}

QByteArray ChannelSecurity::outgoing(QByteArrayView plain)
{
    QByteArray wire;
    outgoing(plain, wire);
    return wire;
}

void ChannelSecurity::outgoing(QByteArrayView plain, QByteArray& wire)
{
    if (m_holding) {
        m_heldOut += plain;
        return;
    }
    if (m_send->active) {
        seal(plain, wire);
        return;
    }
    if (m_sendMarker.isEmpty()) {
        wire += plain;
        return;
    }
    // Plain up to the end of the marker, sealed after it.
    for (qsizetype i = 0; i < plain.size(); ++i) {
        const char c = plain[i];
        if (m_sendMarker[m_sendMatched] == c)
            ++m_sendMatched;
        else
            m_sendMatched = m_sendMarker[0] == c ? 1 : 0;
        if (m_sendMatched == m_sendMarker.size()) {
            m_sendMarker.clear();
            m_send->active = true;
            wire += plain.first(i + 1);
            seal(plain.sliced(i + 1), wire);
            return;
        }
    }
    wire += plain;
}

QByteArray ChannelSecurity::release()
{
    m_holding = false;
    QByteArray out = outgoing(std::exchange(m_heldOut, {}));
    if (out.isEmpty() && m_send->active && !m_send->started)
        seal({}, out);
    return out;
}

// Opens the whole records at the start of sealed onto the end of plain; used says how many bytes
// they took (a record's unfinished start stays). The proof record is opened there too and taken
// off again.
bool ChannelSecurity::open(QByteArrayView sealed, QByteArray& plain, qsizetype& used)
{
    Reader& r = *m_read;
    used = 0;
    qsizetype at = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(sealed.data());
    if (!r.started) {
        if (sealed.size() < HeaderSize)
            return true;
        if (crypto_secretstream_xchacha20poly1305_init_pull(&r.state, bytes, r.key.data()) != 0) {
            m_failed = true;
            return false;
        }
        r.started = true;
        at = HeaderSize;
    }
    while (sealed.size() - at >= LengthSize) {
        const quint32 length = qFromBigEndian<quint32>(bytes + at);
        if (length < quint32(Tag) || length > quint32(RecordPlain + Tag)) {
            m_failed = true;
            return false;
        }
        if (sealed.size() - at - LengthSize < qsizetype(length))
            break;
        const qsizetype start = plain.size();
        plain.resize(start + qsizetype(length - Tag));
        unsigned long long got = 0;
        unsigned char tag = 0;
        if (crypto_secretstream_xchacha20poly1305_pull(
                &r.state, reinterpret_cast<unsigned char*>(plain.data() + start), &got, &tag,
                bytes + at + LengthSize, length, nullptr, 0) != 0) {
            plain.truncate(start);
            m_failed = true;
            return false;
        }
        at += LengthSize + qsizetype(length);
        if (r.check) {
            const bool belongs = r.check(QByteArrayView(plain).sliced(start));
            plain.truncate(start);
            r.check = {};
            if (!belongs) {
                m_failed = true;
                return false;
            }
        }
    }
    used = at;
    return true;
}

// What the unfinished start in m_sealedIn lacks to be whole: the header, a record's length, or
// the rest of that record.
qsizetype ChannelSecurity::missing() const
{
    const qsizetype have = m_sealedIn.size();
    if (!m_read->started)
        return HeaderSize - have;
    if (have < LengthSize)
        return LengthSize - have;
    const quint32 length =
        qFromBigEndian<quint32>(reinterpret_cast<const unsigned char*>(m_sealedIn.constData()));
    return LengthSize + qsizetype(length) - have;
}

// Records are opened from the bytes where they arrived: only a record split between reads is
// gathered in m_sealedIn, from just the bytes it lacks.
bool ChannelSecurity::openArriving(QByteArrayView wire, QByteArray& plain)
{
    if (!m_read->keyed) {
        m_sealedIn += wire; // the key is agreed later; the bytes wait
        return true;
    }
    for (;;) {
        if (!m_sealedIn.isEmpty()) {
            qsizetype used = 0;
            if (!open(m_sealedIn, plain, used))
                return false;
            if (used == m_sealedIn.size())
                m_sealedIn.resize(0); // keeps its room for the next split record
            else
                m_sealedIn.remove(0, used);
            if (!m_sealedIn.isEmpty()) {
                if (wire.isEmpty())
                    return true;
                const qsizetype take = std::min(missing(), wire.size());
                m_sealedIn += wire.first(take);
                wire = wire.sliced(take);
                continue;
            }
        }
        if (wire.isEmpty())
            return true;
        qsizetype used = 0;
        if (!open(wire, plain, used))
            return false;
        m_sealedIn += wire.sliced(used);
        return true;
    }
}

bool ChannelSecurity::incoming(QByteArrayView wire, QByteArray& plain)
{
    if (m_failed)
        return false;
    if (m_holding) {
        m_heldIn += wire;
        return true;
    }
    if (m_readSealed && m_heldIn.isEmpty())
        return openArriving(wire, plain); // the common case, an encrypted connection
    QByteArray bytes = std::exchange(m_heldIn, {});
    bytes += wire;
    if (!m_readSealed && !m_readMarker.isEmpty()) {
        // Plain up to the end of the marker, sealed after it.
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            const char c = bytes[i];
            if (m_readMarker[m_readMatched] == c)
                ++m_readMatched;
            else
                m_readMatched = m_readMarker[0] == c ? 1 : 0;
            if (m_readMatched == m_readMarker.size()) {
                m_readMarker.clear();
                m_readSealed = true;
                plain += bytes.first(i + 1);
                bytes.remove(0, i + 1);
                break;
            }
        }
        if (!m_readSealed) {
            plain += bytes;
            return true;
        }
    }
    if (!m_readSealed) {
        plain += bytes;
        return true;
    }
    return openArriving(bytes, plain);
}
