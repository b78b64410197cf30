// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AudioTypes.h"
#include "GsmCodec.h"
#include "RateConverter.h"

#include <memory>
#include <vector>

// Converts a mono byte stream from one wave format to another: 8- or 16-bit PCM and GSM 06.10
// (WAVE packing) at any rate, in any combination. It keeps everything between calls (partial
// codec blocks, resampler history), so a stream converted in pieces of any size gives the same
// bytes as one converted whole, and no sample is lost at a piece boundary.
class CodecStream {
public:
    CodecStream(const WaveFormat& from, const WaveFormat& to);
    ~CodecStream();

    // Whether this pair of formats can be converted.
    static bool canConvert(const WaveFormat& from, const WaveFormat& to);
    static bool isPcm(const WaveFormat& format);
    static bool isGsm(const WaveFormat& format);

    // Appends the output the input completes (whole output blocks only).
    void convert(const uint8_t* input, size_t count, std::vector<uint8_t>& output);
    // A bound on the output one call with count input bytes can append.
    size_t maxOutput(size_t count) const;
    // The end of the stream: appends what the resampler still holds, so a stream converted in
    // runs loses nothing at their ends. The stream takes no input after it.
    void finish(std::vector<uint8_t>& output);
    // Compressed input that does not make a whole block yet, handed out (GSM input only).
    std::vector<uint8_t> takePendingInput();

    const WaveFormat& from() const { return m_from; }
    const WaveFormat& to() const { return m_to; }

private:
    void produce(std::vector<uint8_t>& output);

    WaveFormat m_from;
    WaveFormat m_to;
    std::unique_ptr<GsmDecoder> m_decoder;
    std::unique_ptr<GsmEncoder> m_encoder;
    std::unique_ptr<RateConverter> m_resampler;
    // 16-bit input cut inside a sample: its first byte, completed by the next piece.
    bool m_hasOddByte = false;
    uint8_t m_oddByte = 0;
    std::vector<int16_t> m_samples;
    std::vector<float> m_floats;
    std::vector<float> m_resampled;
};
