// SPDX-License-Identifier: GPL-3.0-or-later
#include "ChannelSecurity.h"

#include <sodium.h>

#include <QtEndian>

#include <cstring>

namespace {

// Room for more bytes at the end of a buffer that is appended to again and again: it doubles.
void reserveAppend(QByteArray& wire, qsizetype more)
{
    const qsizetype need = wire.size() + more;
    if (wire.capacity() < need)
        wire.reserve(std::max(need, 2 * wire.size()));
}

using State = crypto_secretstream_xchacha20poly1305_state;
constexpr int Tag = crypto_secretstream_xchacha20poly1305_ABYTES;
constexpr QByteArrayView FillerStart = "$$XX$$";
constexpr QByteArrayView FillerEnd = "$$ZZ$$";
// The longest run packed (the program's fillers are 1400 and 1000): a peer's code stands for at
// most this much, so a read can only grow so far when it is unpacked.
constexpr qsizetype LongestRun = 4096;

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

void ChannelSecurity::sealInto(QByteArrayView plain, QByteArray& wire)
{
    Sender& s = *m_send;
    if (!s.started) {
        const qsizetype header = wire.size();
        wire.resize(header + HeaderSize);
        crypto_secretstream_xchacha20poly1305_init_push(
            &s.state, reinterpret_cast<unsigned char*>(wire.data() + header), s.key.data());
        s.started = true;
        if (!s.first.isEmpty())
            sealInto(std::exchange(s.first, {}), wire);
    }
    if (m_pack) {
        // Packed text is rarely larger than the plain, and a few bytes each record at most.
        reserveAppend(wire, plain.size() + 64);
        for (qsizetype at = 0; at < plain.size();) {
            m_scratch.resize(0);
            pack(plain, at, m_scratch);
            sealRecord(wire, m_scratch);
        }
        return;
    }
    const qsizetype records = (plain.size() + SealPlain - 1) / SealPlain;
    reserveAppend(wire, plain.size() + records * (LengthSize + Tag));
    for (qsizetype at = 0; at < plain.size(); at += SealPlain)
        sealRecord(wire, plain.sliced(at, std::min<qsizetype>(SealPlain, plain.size() - at)));
}

void ChannelSecurity::sealRecord(QByteArray& wire, QByteArrayView piece)
{
    const qsizetype start = wire.size();
    wire.resize(start + LengthSize + piece.size() + Tag);
    auto* out = reinterpret_cast<unsigned char*>(wire.data() + start);
    qToBigEndian<quint32>(quint32(piece.size() + Tag), out);
    crypto_secretstream_xchacha20poly1305_push(&m_send->state, out + LengthSize, nullptr,
                                               reinterpret_cast<const unsigned char*>(piece.data()),
                                               quint64(piece.size()), nullptr, 0, 0);
}

// Packs plain from at into out, up to one record's text; at moves past what was packed. A
// filler split between two sends goes as it is: only whole ones are packed.
void ChannelSecurity::pack(QByteArrayView plain, qsizetype& at, QByteArray& out)
{
    static constexpr int Longest = 4; // the longest code
    static const QByteArray ones(64, '1');
    const char* const bytes = plain.data();
    const qsizetype size = plain.size();
    // A record stands for at most about SealPlain of text as well, so the reader opens no more
    // per record than it would unpacked.
    const qsizetype from = at;
    while (at < size && out.size() + Longest <= SealPlain && at - from < SealPlain) {
        // The text up to the next zero byte or "$" goes as it is.
        const qsizetype stop = std::min({size, at + (SealPlain - out.size()), from + SealPlain});
        qsizetype end = at;
        while (end < stop && bytes[end] != '\0' && bytes[end] != '$')
            ++end;
        out.append(bytes + at, end - at);
        at = end;
        if (at == stop || out.size() + Longest > SealPlain)
            break;
        if (bytes[at] == '\0') {
            out.append("\0\0", 2);
            ++at;
            continue;
        }
        const qsizetype runAt = at + FillerStart.size();
        if (QByteArrayView(bytes + at, size - at).startsWith(FillerStart)) {
            const qsizetype most = std::min<qsizetype>(size - runAt - FillerEnd.size(), LongestRun);
            qsizetype run = 0;
            while (run + ones.size() <= most &&
                   std::memcmp(bytes + runAt + run, ones.constData(), size_t(ones.size())) == 0)
                run += ones.size();
            while (run < most && bytes[runAt + run] == '1')
                ++run;
            if (most >= 0 && QByteArrayView(bytes + runAt + run, size - runAt - run).startsWith(FillerEnd)) {
                const char code[Longest] = {'\0', '\1', char(run >> 8), char(run & 0xff)};
                out.append(code, Longest);
                at = runAt + run + FillerEnd.size();
                continue;
            }
        }
        out.append('$');
        ++at;
    }
}

// Appends what a packed record's text stands for to plain; false when it is no packed text.
// Measured first, so plain grows once.
bool ChannelSecurity::unpack(QByteArrayView packed, QByteArray& plain)
{
    const char* const bytes = packed.data();
    const qsizetype size = packed.size();
    qsizetype grown = size;
    for (const char* zero = bytes;
         (zero = static_cast<const char*>(std::memchr(zero, 0, size_t(bytes + size - zero))));) {
        const qsizetype end = zero - bytes;
        if (end + 1 < size && bytes[end + 1] == '\0') {
            grown -= 1;
            zero += 2;
            continue;
        }
        if (end + 4 > size || bytes[end + 1] != '\1')
            return false;
        const qsizetype run = qsizetype(uchar(bytes[end + 2])) << 8 | uchar(bytes[end + 3]);
        if (run > LongestRun)
            return false;
        grown += FillerStart.size() + run + FillerEnd.size() - 4;
        zero += 4;
    }
    if (grown > RecordPlain)
        return false; // more than any record of ours stands for
    qsizetype to = plain.size();
    plain.resize(to + grown);
    char* const into = plain.data();
    for (qsizetype at = 0; at < size;) {
        const auto* zero = static_cast<const char*>(std::memchr(bytes + at, 0, size_t(size - at)));
        const qsizetype end = zero ? zero - bytes : size;
        std::memcpy(into + to, bytes + at, size_t(end - at));
        to += end - at;
        if (!zero)
            break;
        if (bytes[end + 1] == '\0') {
            into[to++] = '\0';
            at = end + 2;
            continue;
        }
        const qsizetype run = qsizetype(uchar(bytes[end + 2])) << 8 | uchar(bytes[end + 3]);
        std::memcpy(into + to, FillerStart.data(), size_t(FillerStart.size()));
        std::memset(into + to + FillerStart.size(), '1', size_t(run));
        std::memcpy(into + to + FillerStart.size() + run, FillerEnd.data(), size_t(FillerEnd.size()));
        to += FillerStart.size() + run + FillerEnd.size();
        at = end + 4;
    }
    return true;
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
        sealInto(plain, wire); // the common case: no buffer of its own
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
            sealInto(plain.sliced(i + 1), wire);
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
        sealInto({}, out);
    return out;
}

// Opens the whole records at the start of sealed onto the end of plain, a packed connection only
// until plain has grown by most (when most >= 0); used says how many bytes they took (a record's
// unfinished start stays).
bool ChannelSecurity::open(QByteArrayView sealed, QByteArray& plain, qsizetype& used, qsizetype most)
{
    Reader& r = *m_read;
    used = 0;
    qsizetype at = 0;
    const qsizetype begin = plain.size();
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
        if (m_pack && most >= 0 && plain.size() - begin >= most) {
            m_more = true;
            break;
        }
        const quint32 length = qFromBigEndian<quint32>(bytes + at);
        if (length < quint32(Tag) || length > quint32(RecordPlain + Tag)) {
            m_failed = true;
            return false;
        }
        if (sealed.size() - at - LengthSize < qsizetype(length))
            break;
        // Opened straight onto the end of what the program reads (packed text first into the
        // scratch): no copy per record. The proof record is opened there too and taken off again.
        const qsizetype start = plain.size();
        const qsizetype text = qsizetype(length - Tag);
        char* into = nullptr;
        if (m_pack) {
            m_scratch.resize(text);
            into = m_scratch.data();
        } else {
            plain.resize(start + text);
            into = plain.data() + start;
        }
        unsigned long long got = 0;
        unsigned char tag = 0;
        if (crypto_secretstream_xchacha20poly1305_pull(&r.state, reinterpret_cast<unsigned char*>(into), &got,
                                                       &tag, bytes + at + LengthSize, length, nullptr,
                                                       0) != 0 ||
            (m_pack && !unpack(QByteArrayView(m_scratch).first(text), plain))) {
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

// Records are opened from the bytes where they arrived: only a record split between reads, or
// what a packed read left for the next one, waits in m_sealedIn.
bool ChannelSecurity::openArriving(QByteArrayView wire, QByteArray& plain, qsizetype most)
{
    m_more = false;
    if (!m_read->keyed) {
        m_sealedIn += wire; // the key is agreed later; the bytes wait
        return true;
    }
    const qsizetype begin = plain.size();
    const auto left = [&] { return most < 0 ? most : std::max<qsizetype>(0, most - (plain.size() - begin)); };
    for (;;) {
        if (!m_sealedIn.isEmpty()) {
            qsizetype used = 0;
            if (!open(m_sealedIn, plain, used, left()))
                return false;
            if (used == m_sealedIn.size())
                m_sealedIn.resize(0); // keeps its room for the next split record
            else
                m_sealedIn.remove(0, used);
            if (m_more) {
                m_sealedIn += wire;
                return true;
            }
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
        if (!open(wire, plain, used, left()))
            return false;
        m_sealedIn += wire.sliced(used);
        return true;
    }
}

bool ChannelSecurity::incoming(QByteArrayView wire, QByteArray& plain)
{
    return incoming(wire, plain, -1);
}

bool ChannelSecurity::incoming(QByteArrayView wire, QByteArray& plain, qsizetype most)
{
    if (m_failed)
        return false;
    if (m_holding) {
        m_heldIn += wire;
        return true;
    }
    if (m_readSealed && m_heldIn.isEmpty())
        return openArriving(wire, plain, most); // the common case, an encrypted connection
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
    return openArriving(bytes, plain, most);
}
