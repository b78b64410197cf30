// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <sodium.h>

#include <cstdint>

// The cryptography library (libsodium) lives in a module of its own, loaded when a call first
// needs a key: linked into the program it costs every start its loading and its symbols'
// binding, and most starts take no call at once. The program calls it through functions of the
// library's own names (base/CryptographyCalls.cpp), which forward to this table of the library's
// functions.
struct Cryptography {
    // Bumped whenever anything in this header changes; the loader refuses a module built for
    // another one.
    static constexpr int32_t InterfaceVersion = 1;

    decltype(&::sodium_init) sodium_init;
    decltype(&::sodium_memzero) sodium_memzero;
    decltype(&::sodium_memcmp) sodium_memcmp;
    decltype(&::crypto_scalarmult_base) crypto_scalarmult_base;
    decltype(&::crypto_kx_keypair) crypto_kx_keypair;
    decltype(&::crypto_kx_client_session_keys) crypto_kx_client_session_keys;
    decltype(&::crypto_kx_server_session_keys) crypto_kx_server_session_keys;
    decltype(&::crypto_generichash) crypto_generichash;
    decltype(&::crypto_generichash_init) crypto_generichash_init;
    decltype(&::crypto_generichash_update) crypto_generichash_update;
    decltype(&::crypto_generichash_final) crypto_generichash_final;
    decltype(&::crypto_kdf_derive_from_key) crypto_kdf_derive_from_key;
    decltype(&::crypto_secretstream_xchacha20poly1305_init_push)
        crypto_secretstream_xchacha20poly1305_init_push;
    decltype(&::crypto_secretstream_xchacha20poly1305_push) crypto_secretstream_xchacha20poly1305_push;
    decltype(&::crypto_secretstream_xchacha20poly1305_init_pull)
        crypto_secretstream_xchacha20poly1305_init_pull;
    decltype(&::crypto_secretstream_xchacha20poly1305_pull) crypto_secretstream_xchacha20poly1305_pull;

    // The module, loaded on the first call from beside the program (or the installed library
    // folder) through its entry, velnaro_cryptography_module, once its version is checked; null,
    // with why in *error, where it cannot be loaded or is refused.
    static const Cryptography* get(QString* error = nullptr);
};
