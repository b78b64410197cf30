// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AudioTypes.h"
#include "CodecStream.h"

#include <memory>
#include <vector>

// A conversion stream between two wave formats, with the job bookkeeping the engine relies on:
// register a job (prepared status), convert it (whole output blocks, done status, bytes used),
// unregister it. Conversion is synchronous, as a non-real-time stream is.
class AcmStream {
public:
    // Opens a stream from one format to another; NotPossible when the pair is not supported.
    static int Open(std::unique_ptr<AcmStream>& stream, const WaveFormat& from, const WaveFormat& to);

    // The destination size a job with sourceLength bytes needs.
    int Size(int32_t sourceLength, int32_t& destLength) const;
    int PrepareHeader(StreamHeader& job);
    int UnprepareHeader(StreamHeader& job);
    // Converts the job's whole source. Output that does not fit the destination whole waits and
    // comes first in the next conversion, so nothing is lost or cut mid-block.
    int Convert(StreamHeader& job);
    int Close();

private:
    explicit AcmStream(const WaveFormat& from, const WaveFormat& to) : m_codec(from, to) {}

    CodecStream m_codec;
    std::vector<uint8_t> m_out;
    size_t m_outStart = 0;
};
