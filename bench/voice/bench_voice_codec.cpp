// SPDX-License-Identifier: GPL-3.0-or-later
// The engine's GSM encode and decode against bare libgsm doing the same work in the same run:
// seconds of audio per second of CPU, and the ratio engine / bare (aim: at least 0.9).
#include <AcmStream.h>
#include <CodecStream.h>
#include <WaveStream.h>

#include <gsm.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {
constexpr int Seconds = 60; // of audio per pass

double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

template <typename F> double timed(F&& f)
{
    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
        const double start = cpuSeconds();
        f();
        best = std::min(best, cpuSeconds() - start);
    }
    return best;
}

std::vector<uint8_t> speechLike()
{
    std::vector<uint8_t> pcm(size_t(Seconds) * 8000);
    for (size_t i = 0; i < pcm.size(); ++i) {
        const double t = double(i) / 8000;
        const double v = 40 * std::sin(2 * M_PI * 180 * t) * (0.6 + 0.4 * std::sin(2 * M_PI * 3 * t)) +
                         15 * std::sin(2 * M_PI * 1250 * t + std::sin(2 * M_PI * 5 * t));
        pcm[i] = uint8_t(std::lround(128 + v));
    }
    return pcm;
}

volatile size_t g_sink = 0;
} // namespace

int main()
{
    const std::vector<uint8_t> pcm = speechLike();
    WaveFormat capture, gsmFormat;
    WaveStream::BuildWaveFormat(capture, 1);
    WaveStream::BuildWaveFormat(gsmFormat, 49);
    const WaveFormat pcm16{1, 1, 8000, 16000, 2, 16, {}};

    // Engine encode: the conversion stream of the capture loop, one 1600-byte slice a job.
    std::vector<uint8_t> encoded;
    const double engineEncode = timed([&] {
        std::unique_ptr<AcmStream> acm;
        AcmStream::Open(acm, capture, gsmFormat);
        std::vector<uint8_t> dest(400);
        StreamHeader job;
        job.Dest = dest.data();
        job.DestLength = int32_t(dest.size());
        acm->PrepareHeader(job);
        encoded.clear();
        for (size_t at = 0; at < pcm.size(); at += 1600) {
            job.Source = pcm.data() + at;
            job.SourceLength = 1600;
            acm->Convert(job);
            encoded.insert(encoded.end(), dest.begin(), dest.begin() + job.DestUsed);
        }
    });

    // Bare libgsm: the same samples widened to 16 bits, two frames a 65-byte block.
    const double bareEncode = timed([&] {
        gsm g = gsm_create();
        int one = 1;
        gsm_option(g, GSM_OPT_WAV49, &one);
        std::vector<uint8_t> out(pcm.size() / 320 * 65 + 1);
        gsm_signal frame[320];
        for (size_t at = 0, o = 0; at + 320 <= pcm.size(); at += 320, o += 65) {
            for (int i = 0; i < 320; ++i)
                frame[i] = gsm_signal((int(pcm[at + size_t(i)]) - 128) << 8);
            gsm_encode(g, frame, out.data() + o);
            gsm_encode(g, frame + 160, out.data() + o + 32);
        }
        g_sink = g_sink + out[100];
        gsm_destroy(g);
    });

    // Engine decode: the output devices' decoder, fed 325-byte chunks.
    const double engineDecode = timed([&] {
        CodecStream decoder(gsmFormat, pcm16);
        std::vector<uint8_t> out;
        for (size_t at = 0; at < encoded.size(); at += 325) {
            out.clear();
            decoder.convert(encoded.data() + at, std::min<size_t>(325, encoded.size() - at), out);
            g_sink = g_sink + out.size();
        }
    });

    const double bareDecode = timed([&] {
        gsm g = gsm_create();
        int one = 1;
        gsm_option(g, GSM_OPT_WAV49, &one);
        std::vector<gsm_signal> out(320);
        for (size_t at = 0; at + 65 <= encoded.size(); at += 65) {
            gsm_decode(g, encoded.data() + at, out.data());
            gsm_decode(g, encoded.data() + at + 33, out.data() + 160);
            g_sink = g_sink + size_t(out[7]);
        }
        gsm_destroy(g);
    });

    std::printf("GSM 06.10 (WAV49), %d s of audio a pass, best of 3\n", Seconds);
    std::printf("encode: engine %.0fx real time, bare libgsm %.0fx, ratio %.2f\n", Seconds / engineEncode,
                Seconds / bareEncode, bareEncode / engineEncode);
    std::printf("decode: engine %.0fx real time, bare libgsm %.0fx, ratio %.2f\n", Seconds / engineDecode,
                Seconds / bareDecode, bareDecode / engineDecode);
    return 0;
}
