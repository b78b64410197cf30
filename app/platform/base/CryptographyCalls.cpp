// SPDX-License-Identifier: GPL-3.0-or-later
// The cryptography library's functions that the program calls, each forwarding to the
// cryptography module (modules/Cryptography.h), which the first call loads. The program links
// no libsodium, so these are the definitions its calls find. Without the module each fails as
// the library does (-1), so no key is made and calls stay unencrypted, as without a key pair.
#include <Cryptography.h>
#include <ModuleLoader.h>

#include <cstring>

namespace {

// Gives the table of functions that the wrappers below forward to, or null when there is none.
// Each wrapper asks for it anew and passes its arguments on unchanged. A null table becomes the
// wrapper's own failure value, and nothing is then written to the caller's buffers except by
// sodium_memzero, so results must be checked before outputs are used.
const Cryptography* sodium()
{
    return LoadedModule<Cryptography>();
}

} // namespace

// The cast is unchecked: the module's entry must hand out exactly this table's layout, which is
// what InterfaceVersion stands for. Change the version whenever members are added, moved or
// retyped. A null entry stays null through the cast, which the wrappers rely on.
const Cryptography* Cryptography::get(QString* error)
{
    return static_cast<const Cryptography*>(
        LoadModuleEntry("libvelnaro-crypto.so", "velnaro_cryptography_module", InterfaceVersion, error));
}

extern "C" {

// libsodium returns 0 when it initialises and 1 when that was already done, so callers must test
// for a negative result, not for a nonzero one.
int sodium_init(void)
{
    const Cryptography* c = sodium();
    // The call through c picks the table's member of the same name, so it does not come back to
    // this function.
    return c ? c->sodium_init() : -1;
}

// Returns nothing, so a missing module cannot be reported here and the wipe has to happen either
// way. The fallback is explicit_bzero because a plain memset of memory about to die may be
// optimised away.
void sodium_memzero(void* const pnt, const size_t len)
{
    if (const Cryptography* c = sodium())
        c->sodium_memzero(pnt, len);
    else
        explicit_bzero(pnt, len); // secrets are wiped whatever else is missing
}

// Tells only equal (0) from different (-1), never an order. Without the module even a zero length
// counts as different.
int sodium_memcmp(const void* const b1_, const void* const b2_, size_t len)
{
    if (const Cryptography* c = sodium())
        return c->sodium_memcmp(b1_, b2_, len);
    // Nothing was made with the library, so nothing secret is compared: differ, as a failed
    // check should.
    return -1;
}

// Computes the public key q from the secret key n. On -1 q may hold whatever it held before, so it
// must not be published.
int crypto_scalarmult_base(unsigned char* q, const unsigned char* n)
{
    const Cryptography* c = sodium();
    return c ? c->crypto_scalarmult_base(q, n) : -1;
}

// Both halves are outputs. Without the module neither is written, so the pair is usable only after
// a result of 0.
int crypto_kx_keypair(unsigned char pk[crypto_kx_PUBLICKEYBYTES], unsigned char sk[crypto_kx_SECRETKEYBYTES])
{
    const Cryptography* c = sodium();
    return c ? c->crypto_kx_keypair(pk, sk) : -1;
}

// The client's rx equals the server's tx and the other way round, so one end must call this and
// the other crypto_kx_server_session_keys. The caller's own pair comes before the peer's key. A
// result of -1 can also mean that libsodium refused the peer's public key, not just that the
// module is absent.
int crypto_kx_client_session_keys(unsigned char rx[crypto_kx_SESSIONKEYBYTES],
                                  unsigned char tx[crypto_kx_SESSIONKEYBYTES],
                                  const unsigned char client_pk[crypto_kx_PUBLICKEYBYTES],
                                  const unsigned char client_sk[crypto_kx_SECRETKEYBYTES],
                                  const unsigned char server_pk[crypto_kx_PUBLICKEYBYTES])
{
    const Cryptography* c = sodium();
    return c ? c->crypto_kx_client_session_keys(rx, tx, client_pk, client_sk, server_pk) : -1;
}

// The server's half of the exchange. All the parameters decay to plain pointers, so the compiler
// does not notice swapped keys or short arrays.
int crypto_kx_server_session_keys(unsigned char rx[crypto_kx_SESSIONKEYBYTES],
                                  unsigned char tx[crypto_kx_SESSIONKEYBYTES],
                                  const unsigned char server_pk[crypto_kx_PUBLICKEYBYTES],
                                  const unsigned char server_sk[crypto_kx_SECRETKEYBYTES],
                                  const unsigned char client_pk[crypto_kx_PUBLICKEYBYTES])
{
    const Cryptography* c = sodium();
    return c ? c->crypto_kx_server_session_keys(rx, tx, server_pk, server_sk, client_pk) : -1;
}

// Hashes in one step. An unkeyed hash passes a null key with keylen 0.
int crypto_generichash(unsigned char* out, size_t outlen, const unsigned char* in, unsigned long long inlen,
                       const unsigned char* key, size_t keylen)
{
    const Cryptography* c = sodium();
    return c ? c->crypto_generichash(out, outlen, in, inlen, key, keylen) : -1;
}

// Starts a hash fed in pieces: init, then any number of updates, then one final with the same
// outlen as here. If this fails, the state is not set up and must not be used.
int crypto_generichash_init(crypto_generichash_state* state, const unsigned char* key, const size_t keylen,
                            const size_t outlen)
{
    const Cryptography* c = sodium();
    return c ? c->crypto_generichash_init(state, key, keylen, outlen) : -1;
}

// Pieces are simply joined: updates with "ab" and "c" hash the same as one with "abc". Where the
// boundaries between fields matter, the caller must put them into the data.
int crypto_generichash_update(crypto_generichash_state* state, const unsigned char* in,
                              unsigned long long inlen)
{
    const Cryptography* c = sodium();
    return c ? c->crypto_generichash_update(state, in, inlen) : -1;
}

// Ends the hash. The state cannot take more input afterwards without a new init.
int crypto_generichash_final(crypto_generichash_state* state, unsigned char* out, const size_t outlen)
{
    const Cryptography* c = sodium();
    return c ? c->crypto_generichash_final(state, out, outlen) : -1;
}

// The same key, ctx and subkey_id give the same subkey again, so separate uses need separate ids
// or contexts. ctx is a fixed number of bytes, not a terminated string.
int crypto_kdf_derive_from_key(unsigned char* subkey, size_t subkey_len, uint64_t subkey_id,
                               const char ctx[crypto_kdf_CONTEXTBYTES],
                               const unsigned char key[crypto_kdf_KEYBYTES])
{
    const Cryptography* c = sodium();
    return c ? c->crypto_kdf_derive_from_key(subkey, subkey_len, subkey_id, ctx, key) : -1;
}

// The header is an output, made anew for each stream. The reader needs it for init_pull before it
// can open any record.
int crypto_secretstream_xchacha20poly1305_init_push(
    crypto_secretstream_xchacha20poly1305_state* state,
    unsigned char header[crypto_secretstream_xchacha20poly1305_HEADERBYTES],
    const unsigned char k[crypto_secretstream_xchacha20poly1305_KEYBYTES])
{
    const Cryptography* c = sodium();
    return c ? c->crypto_secretstream_xchacha20poly1305_init_push(state, header, k) : -1;
}

// Here c is the sealed output, so the table is called s. Sealing adds 17 bytes, and c must have
// room for them: 16384 plain bytes become 16401. Each push advances the state, so records must be
// sent in the order they were sealed.
int crypto_secretstream_xchacha20poly1305_push(crypto_secretstream_xchacha20poly1305_state* state,
                                               unsigned char* c, unsigned long long* clen_p,
                                               const unsigned char* m, unsigned long long mlen,
                                               const unsigned char* ad, unsigned long long adlen,
                                               unsigned char tag)
{
    const Cryptography* s = sodium();
    return s ? s->crypto_secretstream_xchacha20poly1305_push(state, c, clen_p, m, mlen, ad, adlen, tag) : -1;
}

// Takes the header the sender's init_push wrote. A wrong key or header is not noticed here; it
// shows when the first pull fails.
int crypto_secretstream_xchacha20poly1305_init_pull(
    crypto_secretstream_xchacha20poly1305_state* state,
    const unsigned char header[crypto_secretstream_xchacha20poly1305_HEADERBYTES],
    const unsigned char k[crypto_secretstream_xchacha20poly1305_KEYBYTES])
{
    const Cryptography* c = sodium();
    return c ? c->crypto_secretstream_xchacha20poly1305_init_pull(state, header, k) : -1;
}

// Opens one whole record, in the order of sealing; one that is lost, repeated or changed makes the
// check fail. The plain text is 17 bytes shorter than clen, so a record of 17 bytes opens to an
// empty text. Nothing in m may be used unless the result is 0.
int crypto_secretstream_xchacha20poly1305_pull(crypto_secretstream_xchacha20poly1305_state* state,
                                               unsigned char* m, unsigned long long* mlen_p,
                                               unsigned char* tag_p, const unsigned char* c,
                                               unsigned long long clen, const unsigned char* ad,
                                               unsigned long long adlen)
{
    const Cryptography* s = sodium();
    return s ? s->crypto_secretstream_xchacha20poly1305_pull(state, m, mlen_p, tag_p, c, clen, ad, adlen)
             : -1;
}

} // extern "C"
