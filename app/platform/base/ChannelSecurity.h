// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <array>
#include <functional>
#include <memory>

// The authenticated encryption of one connection of an encrypted call, over bytes only: what the
// program sends becomes what goes on the wire, and what arrives becomes what the program reads.
// Each direction is a libsodium secret stream: its 24-byte header first, then records of a
// 4-byte big-endian length and that many bytes of sealed data. A record that fails its check,
// or a length past the limit, fails the direction for good: nothing more is read from it.
//
// A direction starts encrypted at once (service connections), after a marker in the plain text
// (the control channel, which agrees the keys in the clear), or never (plain). While held, a
// connection keeps what is sent and read until release() says how it goes on.
//
// With packFillers (both ends of a control connection between our copies), the text inside the
// records carries each message frame's filler ("$$XX$$", a run of up to 4096 "1", "$$ZZ$$") as
// four bytes, 0 1 and the run's length big-endian, and a zero byte as 0 0; the reader restores
// both, so the program reads the same bytes, and fails the connection on any other code or on a
// record that stands for more than RecordPlain. The filler is the same public padding in every
// message: sealing it is most of the cipher's work and hides nothing.
class ChannelSecurity {
public:
    using Key = std::array<unsigned char, 32>;
    // The largest record a reader takes.
    static constexpr int RecordPlain = 65536;
    // The largest piece sealed as one record; larger sends are cut. Under the channels' 64000-byte
    // socket buffers, so a receiver opens records while the rest of a send is on its way.
    static constexpr int SealPlain = 16384;
    static constexpr int HeaderSize = 24;
    static constexpr int LengthSize = 4;

    ChannelSecurity();
    ~ChannelSecurity();
    ChannelSecurity(const ChannelSecurity&) = delete;
    ChannelSecurity& operator=(const ChannelSecurity&) = delete;

    // A marker's first byte appears nowhere else in it, so a plain scan finds it.
    // Sending: from now on (key) or once the plain text has passed marker; first, when given,
    // is sealed as the first record (a service connection's proof).
    void sendEncrypted(const Key& key, const QByteArray& first = {});
    void sendAfterMarker(const QByteArray& marker, const Key& key);
    // Receiving: encrypted from now on, or once the plain text has passed marker. The key may
    // follow later (setReceiveKey): sealed bytes wait for it. check, when given, must accept the
    // first record, which the program never sees.
    void receiveEncrypted();
    void receiveAfterMarker(const QByteArray& marker);
    void setReceiveKey(const Key& key, std::function<bool(QByteArrayView)> check = {});
    // Both directions carry fillers packed from now on (before anything is sealed or opened).
    void packFillers() { m_pack = true; }

    // Holding: keeps what is sent and read; release() returns what then goes on the wire.
    void hold() { m_holding = true; }
    bool holding() const { return m_holding; }
    QByteArray release();

    // The wire bytes for plain bytes the program sends.
    QByteArray outgoing(QByteArrayView plain);
    // The same, appended to wire: a sender seals straight into what waits for its socket.
    void outgoing(QByteArrayView plain, QByteArray& wire);
    // Adds the bytes read from the wire and appends what the program may now read to plain.
    // False once this connection failed its check.
    bool incoming(QByteArrayView wire, QByteArray& plain);
    bool failed() const { return m_failed; }
    // Packed text opens to many times its size: given a most, incoming stops opening records once
    // it gave that much of it, and the rest waits, sealed, for the next (which may bring no new
    // bytes).
    bool incoming(QByteArrayView wire, QByteArray& plain, qsizetype most);
    bool moreToRead() const { return m_more; }
    // Whether anything read waits for a key or a release.
    bool waiting() const { return !m_heldIn.isEmpty() || !m_sealedIn.isEmpty(); }
    // Every byte so far went both ways as plain text (no marker passed, nothing encrypted).
    bool plainSoFar() const;

private:
    struct Sender;
    struct Reader;
    void sealInto(QByteArrayView plain, QByteArray& wire);
    void sealRecord(QByteArray& wire, QByteArrayView piece);
    bool open(QByteArrayView sealed, QByteArray& plain, qsizetype& used, qsizetype most);
    bool openArriving(QByteArrayView wire, QByteArray& plain, qsizetype most);
    qsizetype missing() const;
    static void pack(QByteArrayView plain, qsizetype& at, QByteArray& out);
    static bool unpack(QByteArrayView packed, QByteArray& plain);

    std::unique_ptr<Sender> m_send;
    std::unique_ptr<Reader> m_read;
    QByteArray m_sendMarker; // plain text until this has gone out
    qsizetype m_sendMatched = 0;
    QByteArray m_readMarker; // plain text until this has come in
    qsizetype m_readMatched = 0;
    bool m_readSealed = false; // reading sealed bytes (the marker passed, or from the start)
    QByteArray m_sealedIn;     // sealed bytes not yet opened: a record's start, or all before the key
    bool m_holding = false;
    QByteArray m_heldOut, m_heldIn;
    bool m_failed = false;
    bool m_pack = false;
    bool m_more = false;  // the last incoming stopped at its most
    QByteArray m_scratch; // a packed record being sealed, or an opened one being unpacked
};
