// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <array>
#include <optional>

// The profile's long-term key pair (X25519, libsodium's key exchange): made at the first start and
// kept in the profile folder as "identity.key", readable by the user alone (created with mode
// 0600, never over an existing file or link).
struct IdentityKey {
    std::array<unsigned char, 32> publicKey{};
    std::array<unsigned char, 32> secretKey{};

    static constexpr const char* FileName = "identity.key";
    // Reads the pair in folder, making it first when there is none; nothing, with error set,
    // when the file cannot be made or read, or is not a key pair.
    static std::optional<IdentityKey> loadOrCreate(const QString& folder, QString* error);
};
