// SPDX-License-Identifier: GPL-3.0-or-later
#include "SecureOffer.h"

#include "IdentityKey.h"

#include <QByteArray>

#include <sodium.h>

namespace {

// Turns two public keys into the text of an offer and back, and a peer's offer into the keys of a
// call. parse takes what word writes, less the leading word itself. derive runs one key exchange
// on the per-call keys and one on the long-term keys, then hashes both results with all the public
// keys; the two sides agree only if they pass opposite values of caller. forConnection then splits
// a direction's key by port.
std::optional<SecureOffer::Key> keyFrom(QStringView text)
{
    // 32 bytes make 11 groups of four characters, the last ending in one "=".
    if (text.size() != 44)
        return std::nullopt;
    const QByteArray ascii = text.toLatin1();
    const auto result = QByteArray::fromBase64Encoding(ascii, QByteArray::AbortOnBase64DecodingErrors);
    const QByteArray& decoded = *result;
    // Encoding again must give the same text: the last group has two spare bits, so several
    // spellings would otherwise decode to one key.
    if (!result || decoded.size() != 32 || decoded.toBase64() != ascii)
        return std::nullopt;
    SecureOffer::Key key;
    std::copy(decoded.begin(), decoded.end(), key.begin());
    return key;
}

QString text(const SecureOffer::Key& key)
{
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(key.data()), 32).toBase64());
}

} // namespace

QString SecureOffer::word() const
{
    return Word.toString() + u' ' + text(identity) + u' ' + text(ephemeral);
}

std::optional<SecureOffer> SecureOffer::parse(QStringView arg)
{
    if (!arg.startsWith(u' '))
        return std::nullopt;
    arg = arg.mid(1);
    // Splits at the first space only; a third word stays in the second part, which then fails the
    // length check.
    const qsizetype space = arg.indexOf(u' ');
    if (space < 0)
        return std::nullopt;
    const auto identity = keyFrom(arg.left(space));
    const auto ephemeral = keyFrom(arg.mid(space + 1));
    if (!identity || !ephemeral)
        return std::nullopt;
    return SecureOffer{*identity, *ephemeral};
}

std::optional<CallKeys> CallKeys::derive(bool caller, const IdentityKey& identity, const Key& ephemeralPublic,
                                         const Key& ephemeralSecret, const SecureOffer& peer)
{
    // A repeated call returns 1, so only a negative result is a failure.
    if (sodium_init() < 0)
        return std::nullopt;
    Key rxE, txE, rxL, txL;
    // The client's tx equals the server's rx and the other way round, so exactly one side must be
    // the caller.
    const auto exchange = [&](Key& rx, Key& tx, const Key& pk, const Key& sk, const Key& peerKey) {
        return caller
                   ? crypto_kx_client_session_keys(rx.data(), tx.data(), pk.data(), sk.data(), peerKey.data())
                   : crypto_kx_server_session_keys(rx.data(), tx.data(), pk.data(), sk.data(),
                                                   peerKey.data());
    };
    if (exchange(rxE, txE, ephemeralPublic, ephemeralSecret, peer.ephemeral) != 0 ||
        exchange(rxL, txL, identity.publicKey, identity.secretKey, peer.identity) != 0)
        return std::nullopt;
    // Both sides hash the same four public keys, the caller's first.
    QByteArray transcript;
    const auto add = [&](const Key& k) { transcript.append(reinterpret_cast<const char*>(k.data()), 32); };
    if (caller) {
        add(identity.publicKey), add(ephemeralPublic), add(peer.identity), add(peer.ephemeral);
    } else {
        add(peer.identity), add(peer.ephemeral), add(identity.publicKey), add(ephemeralPublic);
    }
    // Every input has a fixed length, so they can be hashed end to end without separators.
    const auto mix = [&](Key& out, const Key& fromEphemeral, const Key& fromIdentity) {
        crypto_generichash_state state;
        crypto_generichash_init(&state, nullptr, 0, out.size());
        static const char label[] = "Velnaro call keys 1";
        crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(label), sizeof label - 1);
        crypto_generichash_update(&state, fromEphemeral.data(), fromEphemeral.size());
        crypto_generichash_update(&state, fromIdentity.data(), fromIdentity.size());
        crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(transcript.constData()),
                                  size_t(transcript.size()));
        crypto_generichash_final(&state, out.data(), out.size());
    };
    CallKeys keys;
    mix(keys.send, txE, txL);
    mix(keys.receive, rxE, rxL);
    sodium_memzero(rxE.data(), 32), sodium_memzero(txE.data(), 32);
    sodium_memzero(rxL.data(), 32), sodium_memzero(txL.data(), 32);
    unsigned char digest[8];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(transcript.constData()),
                       size_t(transcript.size()), nullptr, 0);
    // Reads the digest with its first byte highest, so both sides get the same number whatever
    // their byte order.
    quint64 number = 0;
    for (unsigned char b : digest)
        number = number << 8 | b;
    // Zeros fill up to six digits: a remainder of 1234 gives "001234", shown as "001 234".
    const QString digits = QStringLiteral("%1").arg(number % 1000000, 6, 10, QLatin1Char('0'));
    keys.code = digits.left(3) + u' ' + digits.mid(3);
    return keys;
}

CallKeys::Key CallKeys::forConnection(const Key& direction, int port)
{
    Key key;
    // The port is the subkey number, so each port gets its own key; the context must be exactly
    // eight characters.
    crypto_kdf_derive_from_key(key.data(), key.size(), quint64(port), "Velnaro1", direction.data());
    return key;
}
