// SPDX-License-Identifier: GPL-3.0-or-later
// The module's one entry: the cryptography library's functions, as the program calls them.
#include <Cryptography.h>
#include <ModuleInterface.h>

// Exports the sodium functions to the program as a table of pointers. The version number has an
// entry of its own, so a caller can compare it before it reads the table, whose layout both sides
// must share.
VELNARO_MODULE_EXPORT int32_t velnaro_module_version()
{
    return Cryptography::InterfaceVersion;
}

VELNARO_MODULE_EXPORT const void* velnaro_cryptography_module()
{
    // Built on the first call and kept until the module is unloaded, so each call returns the same
    // address and the caller must not free it. The designated initialisers follow the order in
    // which the struct declares its fields, as C++ requires.
    static const Cryptography module{
        .sodium_init = &::sodium_init,
        .sodium_memzero = &::sodium_memzero,
        .sodium_memcmp = &::sodium_memcmp,
        .crypto_scalarmult_base = &::crypto_scalarmult_base,
        .crypto_kx_keypair = &::crypto_kx_keypair,
        .crypto_kx_client_session_keys = &::crypto_kx_client_session_keys,
        .crypto_kx_server_session_keys = &::crypto_kx_server_session_keys,
        .crypto_generichash = &::crypto_generichash,
        .crypto_generichash_init = &::crypto_generichash_init,
        .crypto_generichash_update = &::crypto_generichash_update,
        .crypto_generichash_final = &::crypto_generichash_final,
        .crypto_kdf_derive_from_key = &::crypto_kdf_derive_from_key,
        .crypto_secretstream_xchacha20poly1305_init_push = &::crypto_secretstream_xchacha20poly1305_init_push,
        .crypto_secretstream_xchacha20poly1305_push = &::crypto_secretstream_xchacha20poly1305_push,
        .crypto_secretstream_xchacha20poly1305_init_pull = &::crypto_secretstream_xchacha20poly1305_init_pull,
        .crypto_secretstream_xchacha20poly1305_pull = &::crypto_secretstream_xchacha20poly1305_pull,
    };
    return &module;
}
