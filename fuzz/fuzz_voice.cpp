// SPDX-License-Identifier: GPL-3.0-or-later
// The voice channel's bytes from a peer: the receiver cuts them into whole chunks and keeps
// less than one; the conversion stream decodes any GSM or PCM input, never writes past the
// room it asks for, and gives the same bytes whole or in pieces of any length.
#include "FuzzInput.h"

#include <AudioBackendChoice.h>
#include <AudioCounters.h>
#include <CodecStream.h>
#include <Dialogs.h>
#include <LogSink.h>
#include <VoiceReceiver.h>
#include <WaveStream.h>

#include <QCoreApplication>

namespace {

std::vector<uint8_t> convert(const WaveFormat& from, const WaveFormat& to, const uint8_t* data, size_t size,
                             const std::vector<qsizetype>* pieces)
{
    CodecStream stream(from, to);
    std::vector<uint8_t> out;
    size_t at = 0;
    const auto feed = [&](size_t n) {
        const size_t before = out.size();
        stream.convert(data + at, n, out);
        fuzz::check(out.size() - before <= stream.maxOutput(n), "output fits the room asked for");
        at += n;
    };
    if (pieces) {
        for (qsizetype n : *pieces)
            feed(size_t(n));
    } else {
        feed(size);
    }
    stream.finish(out);
    return out;
}

} // namespace

namespace {
class NoLog : public LogSink {
public:
    void LogMessage(const QString&) override {}
};
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<qsizetype> pieces = fuzz::pieces(data, size);
    {
        // The session's counters, as the program hands them to its engines.
        bool gate = false;
        int16_t level = 0;
        int32_t waiting = 0, pendingBytes = 0, out = 0, in = 0;
        AudioBackendChoice audio; // none: the receiver alone plays no device
        ScriptedDialogs dialogs;
        NoLog log;
        WaveStream engine(AudioCounters{gate, level, waiting, pendingBytes, out, in}, audio, dialogs, log);
        engine.InitACMCodec(size && data[0] % 2 ? 256 : 49, 0.2f);
        VoiceReceiver receiver(engine);
        qsizetype at = 0;
        for (qsizetype n : pieces) {
            receiver.Receive(fuzz::bytes(data + at, size_t(n)), int(n));
            at += n;
            fuzz::check(receiver.pending().size() < 65 * 100, "less than a chunk waits");
        }
    }

    const WaveFormat pcm8{1, 1, 8000, 8000, 1, 8, {}};
    const WaveFormat pcm16{1, 1, 8000, 16000, 2, 16, {}};
    const WaveFormat pcm16fast{1, 1, 11025, 22050, 2, 16, {}};
    WaveFormat gsm, gsmFast;
    WaveStream::BuildWaveFormat(gsm, 49);
    WaveStream::BuildWaveFormat(gsmFast, 256);
    const std::pair<WaveFormat, WaveFormat> sameRate[] = {
        {gsm, pcm16}, {gsm, pcm8}, {pcm16, gsm}, {pcm8, pcm16}, {pcm16, pcm8}};
    for (const auto& [from, to] : sameRate)
        fuzz::check(convert(from, to, data, size, nullptr) == convert(from, to, data, size, &pieces),
                    "pieces of any length convert as the whole");
    // With a rate change only the room is checked.
    convert(gsmFast, pcm16, data, size, &pieces);
    convert(pcm16fast, gsm, data, size, &pieces);
    return 0;
}
