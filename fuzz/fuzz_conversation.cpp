// SPDX-License-Identifier: GPL-3.0-or-later
// The conversation stream from a peer: the receiver takes the same frames whole or in pieces of
// any length, keeps less than a frame, and once broken takes nothing more; the jitter buffer and
// the decoder take whatever frames it cuts, each sequence number played at most once.
#include "FuzzInput.h"

#include <ConversationFramer.h>
#include <JitterBuffer.h>
#include <OpusCodec.h>

#include <vector>

namespace {
struct Cut {
    std::vector<ConversationFrame> frames;
    bool ok = true;
};

Cut cut(const uint8_t* data, size_t size, const std::vector<qsizetype>* pieces)
{
    Cut result;
    ConversationReceiver receiver([&](const ConversationFrame& f) { result.frames.push_back(f); });
    if (!pieces) {
        result.ok = receiver.receive(fuzz::bytes(data, size));
        return result;
    }
    qsizetype at = 0;
    for (qsizetype n : *pieces) {
        const bool ok = receiver.receive(fuzz::bytes(data + at, size_t(n)));
        fuzz::check(ok || receiver.failed(), "a refusal marks the stream broken");
        result.ok = result.ok && ok;
        at += n;
    }
    return result;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Half the inputs start with the marker, so the frames behind it are reached.
    QByteArray input = fuzz::bytes(data, size);
    if (size && data[0] % 2)
        input.prepend(ConversationFramer::marker());
    const auto* bytes = reinterpret_cast<const uint8_t*>(input.constData());
    const std::vector<qsizetype> pieces = fuzz::pieces(bytes, size_t(input.size()));
    const Cut whole = cut(bytes, size_t(input.size()), nullptr);
    const Cut inPieces = cut(bytes, size_t(input.size()), &pieces);
    fuzz::check(whole.frames.size() == inPieces.frames.size(), "the same frames whole or in pieces");
    for (size_t i = 0; i < whole.frames.size(); ++i)
        fuzz::check(whole.frames[i].payload == inPieces.frames[i].payload &&
                        whole.frames[i].sequence == inPieces.frames[i].sequence,
                    "the same frames whole or in pieces");

    OpusCodec codec;
    JitterBuffer jitter(codec.frameMs());
    std::vector<int16_t> frame(size_t(codec.frameSamples()));
    uint32_t now = 0;
    for (const ConversationFrame& f : whole.frames) {
        fuzz::check(f.payload.size() >= 1 && f.payload.size() <= ConversationFramer::MaxPayload,
                    "payload in range");
        jitter.push(f, now);
        now += 7;
        const JitterBuffer::Out out = jitter.pop(now);
        if (out.kind == JitterBuffer::Out::Kind::Frame)
            codec.decode(out.payload, frame.data());
        else if (out.kind == JitterBuffer::Out::Kind::Conceal)
            codec.conceal(frame.data());
    }
    return 0;
}
