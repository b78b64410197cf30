// SPDX-License-Identifier: GPL-3.0-or-later
// The encryption offer as a peer sends it ("Secure" and what follows): an offer is taken only
// when it is exactly two keys and reads back as the same word; whatever keys it carries, the
// key agreement either gives both directions or refuses, never anything half made.
#include "FuzzInput.h"

#include <IdentityKey.h>
#include <SecureOffer.h>

#include <QStringView>

#include <sodium.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = fuzz::latin1(data, size);
    const QStringView arg = QStringView(text).startsWith(SecureOffer::Word) ? QStringView(text).mid(6) : text;
    const auto offer = SecureOffer::parse(arg);
    if (!offer)
        return 0;
    fuzz::check(offer->word() == SecureOffer::Word.toString() + arg.toString(),
                "an offer reads back as it came");
    static const IdentityKey own = [] {
        IdentityKey key;
        if (sodium_init() >= 0)
            crypto_kx_seed_keypair(
                key.publicKey.data(), key.secretKey.data(),
                reinterpret_cast<const unsigned char*>("fuzz seed fuzz seed fuzz seed 32"));
        return key;
    }();
    for (bool caller : {true, false}) {
        const auto keys = CallKeys::derive(caller, own, own.publicKey, own.secretKey, *offer);
        if (keys)
            fuzz::check(keys->code.size() == 7 && keys->send != keys->receive, "both directions, and a code");
    }
    return 0;
}
