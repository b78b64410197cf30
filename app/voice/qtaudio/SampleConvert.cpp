// SPDX-License-Identifier: GPL-3.0-or-later
#include "SampleConvert.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

// Device frames to mono floats (channels averaged).
void toMono(const QAudioFormat& f, const char* bytes, qsizetype size, std::vector<float>& out)
{
    // The floor of 1 keeps the average below from dividing by zero.
    const int channels = std::max(1, f.channelCount());
    const int frameBytes = f.bytesPerFrame();
    // A format without a frame size would divide by zero below; out then keeps its old contents.
    if (frameBytes <= 0)
        return;
    // The division drops a partial frame at the end: 10 bytes of 16-bit stereo, 4 to a frame, give
    // 2 frames.
    const qsizetype frames = size / frameBytes;
    out.resize(size_t(frames));
    for (qsizetype i = 0; i < frames; ++i) {
        const char* frame = bytes + i * frameBytes;
        float sum = 0;
        for (int c = 0; c < channels; ++c)
            sum += f.normalizedSampleValue(frame + c * f.bytesPerSample());
        out[size_t(i)] = sum / float(channels);
    }
}

// Mono floats to device frames (each channel the same).
void fromMono(const QAudioFormat& f, const std::vector<float>& in, QByteArray& out)
{
    const int channels = std::max(1, f.channelCount());
    const int sampleBytes = f.bytesPerSample();
    out.resize(qsizetype(in.size()) * channels * sampleBytes);
    char* p = out.data();
    for (float v : in) {
        // Clamped before scaling, since 1.5 * 32767 would not fit 16 bits.
        v = std::clamp(v, -1.0f, 1.0f);
        for (int c = 0; c < channels; ++c, p += sampleBytes) {
            switch (f.sampleFormat()) {
            // Unsigned samples rest at 128, so -1, 0 and 1 become 1, 128 and 255.
            case QAudioFormat::UInt8:
                *reinterpret_cast<uint8_t*>(p) = uint8_t(std::lround(v * 127.0f) + 128);
                break;
            case QAudioFormat::Int16: {
                // The scale is the same both ways: -1 gives -32767, and -32768 is not produced.
                const int16_t s = int16_t(std::lround(v * 32767.0f));
                std::memcpy(p, &s, 2);
                break;
            }
            case QAudioFormat::Int32: {
                // In double, because a float rounds 2147483647 up to 2147483648, which overflows
                // at full level.
                const int32_t s = int32_t(std::lround(double(v) * 2147483647.0));
                std::memcpy(p, &s, 4);
                break;
            }
            case QAudioFormat::Float:
                std::memcpy(p, &v, 4);
                break;
            default:
                std::memset(p, 0, size_t(sampleBytes));
                break;
            }
        }
    }
}
