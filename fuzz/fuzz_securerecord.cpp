// SPDX-License-Identifier: GPL-3.0-or-later
// The encrypted record reader on wire bytes: peer bytes, whole or split anywhere, give the same
// plain text and the same verdict, and a failed connection stays failed. Then the input sealed by
// our own side comes back whole in any split, and with one of its bytes changed (where the
// input's first bytes say) never comes back as anything but a prefix of it. All of it with the
// control connection's packed fillers too, and the input sealed as packed text unchecked.
#include "FuzzInput.h"

#include <ChannelSecurity.h>

namespace {

ChannelSecurity::Key key()
{
    ChannelSecurity::Key k;
    k.fill(0x5a);
    return k;
}

struct Verdict {
    bool ok = true;
    QByteArray plain;
};

Verdict read(const QByteArray& wire, const std::vector<qsizetype>& pieces, bool viaMarker, bool packed)
{
    ChannelSecurity reader;
    if (packed)
        reader.packFillers();
    if (viaMarker)
        reader.receiveAfterMarker("SecureOn$$XX$$$$ZZ$$");
    else
        reader.receiveEncrypted();
    reader.setReceiveKey(key());
    Verdict v;
    qsizetype at = 0;
    for (qsizetype n : pieces) {
        if (at >= wire.size())
            break;
        v.ok =
            reader.incoming(QByteArrayView(wire).sliced(at, std::min(n, wire.size() - at)), v.plain) && v.ok;
        fuzz::check(v.ok == !reader.failed(), "the verdict is the reader's");
        at += n;
    }
    if (at < wire.size())
        v.ok = reader.incoming(QByteArrayView(wire).sliced(at), v.plain) && v.ok;
    return v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    const std::vector<qsizetype> pieces = fuzz::pieces(data, size);
    const std::vector<qsizetype> whole{input.size()};
    for (bool packed : {false, true}) {
        for (bool viaMarker : {false, true}) {
            const Verdict once = read(input, whole, viaMarker, packed);
            const Verdict split = read(input, pieces, viaMarker, packed);
            fuzz::check(once.ok == split.ok, "split anywhere, the same verdict");
            if (once.ok)
                fuzz::check(once.plain == split.plain, "split anywhere, the same text");
        }

        ChannelSecurity writer;
        if (packed)
            writer.packFillers();
        writer.sendEncrypted(key());
        const QByteArray sealed = writer.outgoing(input);
        const Verdict back = read(sealed, pieces, false, packed);
        fuzz::check(back.ok && back.plain == input, "our own records come back whole");
        if (size >= 2) {
            QByteArray changed = sealed;
            const qsizetype at = qsizetype((data[0] | data[1] << 8) % sealed.size());
            changed[at] = char(changed[at] ^ (data[size - 1] | 1));
            const Verdict bad = read(changed, pieces, false, packed);
            fuzz::check(input.startsWith(bad.plain), "a changed byte gives nothing that was not sent");
            fuzz::check(input.isEmpty() || bad.plain.size() < input.size(),
                        "a changed byte never passes unseen");
        }
    }

    // The input as a peer's packed text, sealed as it is: without a zero byte it reads as it is,
    // with one it is unpacked or refused, never a crash.
    ChannelSecurity raw;
    raw.sendEncrypted(key());
    const Verdict unpacked = read(raw.outgoing(input), pieces, false, true);
    if (!input.contains('\0'))
        fuzz::check(unpacked.ok && unpacked.plain == input, "text without codes reads as it is");
    return 0;
}
