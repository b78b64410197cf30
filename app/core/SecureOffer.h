// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

struct IdentityKey;

// Our extension word for encrypted calls, "Secure <identity> <ephemeral>": the sender's
// long-term public key and its public key for this call, each 32 bytes in base64.
struct SecureOffer {
    using Key = std::array<unsigned char, 32>;
    static constexpr QStringView Word = u"Secure";
    // Sent, without filler, by each side once it has both sent and received the word: the sender's
    // bytes after this message's end are encrypted.
    static constexpr QStringView SwitchWord = u"SecureOn";

    Key identity{};
    Key ephemeral{};

    QString word() const;
    // The offer in what follows the word; nothing unless it is exactly two keys.
    static std::optional<SecureOffer> parse(QStringView arg);
};

// The keys of one encrypted call, from both sides' long-term and per-call keys (libsodium's key
// exchange on each pair, hashed with all four public keys): one key for each direction, and the
// code both people read out to each other.
struct CallKeys {
    using Key = SecureOffer::Key;
    Key send{};
    Key receive{};
    QString code; // six digits, "123 456"

    // caller: this side placed the call (the key exchange's client).
    static std::optional<CallKeys> derive(bool caller, const IdentityKey& identity,
                                          const Key& ephemeralPublic, const Key& ephemeralSecret,
                                          const SecureOffer& peer);
    // The key of one connection (its port) in one direction.
    static Key forConnection(const Key& direction, int port);
};
