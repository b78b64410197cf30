// SPDX-License-Identifier: GPL-3.0-or-later
// The engine's GSM encode and decode against bare libgsm doing the same work in the same run:
// seconds of audio per second of CPU, and the ratio engine / bare (aim: at least 0.9). Engine
// and bare passes alternate, so both see the same machine. Decoding is measured twice: the
// output device's decoder alone, and playback's whole path (the engine's decoding pass and the
// device's write of each chunk) against it.
#include <AcmStream.h>
#include <AudioBackend.h>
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

// The best CPU time of each of two tasks over rounds that alternate between them.
template <typename A, typename B> std::pair<double, double> alternating(A&& a, B&& b)
{
    double bestA = 1e9, bestB = 1e9;
    for (int round = 0; round < 5; ++round) {
        double start = cpuSeconds();
        a();
        bestA = std::min(bestA, cpuSeconds() - start);
        start = cpuSeconds();
        b();
        bestB = std::min(bestB, cpuSeconds() - start);
    }
    return {bestA, bestB};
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

// An output device that hears everything at once: what is left is the decoding and the queue.
class InstantOut : public WaveOutDevice {
public:
    using WaveOutDevice::WaveOutDevice;

protected:
    void play(const int16_t* samples, size_t count) override
    {
        g_sink = g_sink + size_t(samples[count - 1]);
        played(samplesWritten());
    }
};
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
    const auto engineEncodeTask = [&] {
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
    };

    // Bare libgsm: the same samples widened to 16 bits, two frames a 65-byte block.
    const auto bareEncodeTask = [&] {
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
    };
    const auto [engineEncode, bareEncode] = alternating(engineEncodeTask, bareEncodeTask);

    // Engine decode: the output devices' decoder, fed 325-byte chunks.
    const auto engineDecodeTask = [&] {
        CodecStream decoder(gsmFormat, pcm16);
        std::vector<uint8_t> out;
        for (size_t at = 0; at < encoded.size(); at += 325) {
            out.clear();
            decoder.convert(encoded.data() + at, std::min<size_t>(325, encoded.size() - at), out);
            g_sink = g_sink + out.size();
        }
    };

    const auto bareDecodeTask = [&] {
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
    };
    const auto [engineDecode, bareDecode] = alternating(engineDecodeTask, bareDecodeTask);

    // Playback's whole path for each 325-byte chunk: the decoding pass, then the write.
    const auto playbackTask = [&] {
        InstantOut device(gsmFormat);
        WaveHeader buffer;
        buffer.allocate(325);
        device.PrepareHeader(buffer);
        for (size_t at = 0; at + 325 <= encoded.size(); at += 325) {
            std::copy_n(encoded.begin() + ptrdiff_t(at), 325, buffer.Data.begin());
            device.Decode(buffer);
            device.Write(buffer);
        }
    };
    const auto [playback, bareForPlayback] = alternating(playbackTask, bareDecodeTask);

    std::printf("GSM 06.10 (WAV49), %d s of audio a pass, best of 5 alternating passes\n", Seconds);
    std::printf("encode: engine %.0fx real time, bare libgsm %.0fx, ratio %.2f\n", Seconds / engineEncode,
                Seconds / bareEncode, bareEncode / engineEncode);
    std::printf("decode: engine %.0fx real time, bare libgsm %.0fx, ratio %.2f\n", Seconds / engineDecode,
                Seconds / bareDecode, bareDecode / engineDecode);
    std::printf("playback (decoding pass and write): %.0fx real time, bare libgsm %.0fx, cost ratio %.2f "
                "(aim: at most 1.1)\n",
                Seconds / playback, Seconds / bareForPlayback, playback / bareForPlayback);
    return 0;
}
