// SPDX-License-Identifier: GPL-3.0-or-later
#include "CodecStream.h"

#include <samplerate.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

// Converts in stages that share m_samples: input bytes become 16-bit samples at the source rate,
// the resampler replaces them with samples at the target rate, and produce() appends them to the
// output as bytes. The constructor creates only the helpers the format pair needs, and a null
// helper means its stage is skipped or handled as plain PCM. The constructor does not check its
// formats, so canConvert() has to be asked first; finish() comes last.
bool CodecStream::isPcm(const WaveFormat& f)
{
    return f.FormatTag == 1 && f.Channels == 1 && f.SamplesPerSec > 0 &&
           ((f.BitsPerSample == 8 && f.BlockAlign == 1) || (f.BitsPerSample == 16 && f.BlockAlign == 2));
}

bool CodecStream::isGsm(const WaveFormat& f)
{
    return f.FormatTag == 49 && f.Channels == 1 && f.SamplesPerSec > 0 &&
           f.BlockAlign == GsmEncoder::BlockBytes;
}

bool CodecStream::canConvert(const WaveFormat& from, const WaveFormat& to)
{
    return (isPcm(from) || isGsm(from)) && (isPcm(to) || isGsm(to));
}

CodecStream::CodecStream(const WaveFormat& from, const WaveFormat& to) : m_from(from), m_to(to)
{
    if (isGsm(from))
        m_decoder = std::make_unique<GsmDecoder>();
    if (isGsm(to))
        m_encoder = std::make_unique<GsmEncoder>();
    if (from.SamplesPerSec != to.SamplesPerSec)
        m_resampler = std::make_unique<RateConverter>(from.SamplesPerSec, to.SamplesPerSec);
}

CodecStream::~CodecStream() = default;

size_t CodecStream::maxOutput(size_t count) const
{
    size_t samples = 0;
    // Each branch counts one unit more than the input alone gives, for bytes carried over from
    // earlier calls. With 16-bit input, 3 bytes count as (3 + 1) / 2 = 2 samples, which is right
    // when an odd byte was waiting.
    if (m_decoder)
        samples = (count / GsmEncoder::BlockBytes + 1) * GsmEncoder::BlockSamples;
    else
        samples = (count + 1) / m_from.BlockAlign; // a carried odd byte may complete one more
    if (m_resampler)
        samples = size_t(std::ceil(double(samples) * m_resampler->ratio())) + 256;
    if (m_encoder)
        return ((samples + GsmEncoder::BlockSamples) / GsmEncoder::BlockSamples + 1) * GsmEncoder::BlockBytes;
    return samples * m_to.BlockAlign;
}

std::vector<uint8_t> CodecStream::takePendingInput()
{
    return m_decoder ? m_decoder->takePending() : std::vector<uint8_t>();
}

void CodecStream::convert(const uint8_t* input, size_t count, std::vector<uint8_t>& output)
{
    // Input to 16-bit samples at the source rate.
    m_samples.clear();
    if (m_decoder) {
        m_decoder->decode(input, count, m_samples);
    } else if (m_from.BitsPerSample == 8) {
        m_samples.resize(count);
        // Unsigned 8-bit samples are centred on 128: 128 becomes 0, 0 becomes -32768 and 255
        // becomes 32512.
        for (size_t i = 0; i < count; ++i)
            m_samples[i] = int16_t((int(input[i]) - 128) << 8);
    } else {
        // Pieces of odd length split a sample: its first byte waits for the next piece.
        const auto sample = [](uint8_t low, uint8_t high) {
            return int16_t(uint16_t(low) | uint16_t(high) << 8);
        };
        // Pieces of 3 and 5 bytes show the carry: the first gives one sample and keeps its third
        // byte, the second completes that sample and then yields two more from its other four
        // bytes.
        if (m_hasOddByte && count > 0) {
            m_samples.push_back(sample(m_oddByte, input[0]));
            m_hasOddByte = false;
            ++input;
            --count;
        }
        const size_t at = m_samples.size();
        m_samples.resize(at + count / 2);
        for (size_t i = 0; i < count / 2; ++i)
            m_samples[at + i] = sample(input[2 * i], input[2 * i + 1]);
        if (count % 2) {
            m_oddByte = input[count - 1];
            m_hasOddByte = true;
        }
    }

    if (m_resampler) {
        m_floats.resize(m_samples.size());
        src_short_to_float_array(m_samples.data(), m_floats.data(), int(m_samples.size()));
        m_resampled.clear();
        m_resampler->process(m_floats.data(), m_floats.size(), m_resampled);
        m_samples.resize(m_resampled.size());
        src_float_to_short_array(m_resampled.data(), m_samples.data(), int(m_resampled.size()));
    }
    produce(output);
}

void CodecStream::finish(std::vector<uint8_t>& output)
{
    // Samples of the last convert() are still here; without a resampler to replace them, produce()
    // would append them a second time.
    m_samples.clear();
    if (m_resampler) {
        m_resampled.clear();
        const float none = 0;
        m_resampler->process(&none, 0, m_resampled, true);
        m_samples.resize(m_resampled.size());
        src_float_to_short_array(m_resampled.data(), m_samples.data(), int(m_resampled.size()));
    }
    produce(output);
}

void CodecStream::produce(std::vector<uint8_t>& output)
{
    if (m_encoder) {
        m_encoder->encode(m_samples.data(), m_samples.size(), output);
    } else if (m_to.BitsPerSample == 8) {
        const size_t at = output.size();
        output.resize(at + m_samples.size());
        for (size_t i = 0; i < m_samples.size(); ++i) {
            // Round to the nearest 8-bit step rather than truncate, so quiet audio stays centred.
            const int v = (int(m_samples[i]) + 128) >> 8;
            // 100 and -100 both round to 0 and come out as 128. 32767 rounds up to 128, one past
            // the range, so without the clamp it would wrap to 0 instead of giving 255.
            output[at + i] = uint8_t(std::clamp(v, -128, 127) + 128);
        }
    } else if constexpr (std::endian::native == std::endian::little) {
        const size_t at = output.size();
        output.resize(at + 2 * m_samples.size());
        if (!m_samples.empty())
            std::memcpy(output.data() + at, m_samples.data(), 2 * m_samples.size());
    } else {
        const size_t at = output.size();
        output.resize(at + 2 * m_samples.size());
        for (size_t i = 0; i < m_samples.size(); ++i) {
            output[at + 2 * i] = uint8_t(uint16_t(m_samples[i]) & 0xff);
            output[at + 2 * i + 1] = uint8_t(uint16_t(m_samples[i]) >> 8);
        }
    }
}
