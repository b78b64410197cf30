// SPDX-License-Identifier: GPL-3.0-or-later
#include "AcmStream.h"

#include <algorithm>
#include <cstring>

// Turns wave data from one format into another, one caller-owned job at a time. A job must be
// prepared first, can then be converted repeatedly, and is unprepared last; its status bits carry
// that state between calls. Converted bytes collect in a buffer that outlives the job, so a short
// destination only delays them.
int AcmStream::Open(std::unique_ptr<AcmStream>& stream, const WaveFormat& from, const WaveFormat& to)
{
    stream.reset();
    if (!CodecStream::canConvert(from, to))
        return AudioError::NotPossible;
    stream.reset(new AcmStream(from, to));
    return AudioError::NoError;
}

int AcmStream::Size(int32_t sourceLength, int32_t& destLength) const
{
    if (sourceLength < 0)
        return AudioError::InvalidParameter;
    destLength = int32_t(m_codec.maxOutput(size_t(sourceLength)));
    return AudioError::NoError;
}

int AcmStream::PrepareHeader(StreamHeader& job)
{
    if (job.Status & StreamHeader::Prepared)
        return AudioError::Busy;
    // A zero length may come with a null pointer; only a non-empty side needs a buffer.
    if (job.SourceLength < 0 || job.DestLength < 0 || (job.SourceLength > 0 && !job.Source) ||
        (job.DestLength > 0 && !job.Dest))
        return AudioError::InvalidParameter;
    job.Status = StreamHeader::Prepared;
    return AudioError::NoError;
}

int AcmStream::UnprepareHeader(StreamHeader& job)
{
    if (!(job.Status & StreamHeader::Prepared))
        return AudioError::StreamUnprepared;
    job.Status &= ~(StreamHeader::Prepared | StreamHeader::Done);
    return AudioError::NoError;
}

int AcmStream::Convert(StreamHeader& job)
{
    if (!(job.Status & StreamHeader::Prepared))
        return AudioError::StreamUnprepared;
    if (job.SourceLength < 0 || job.DestLength < 0 || (job.SourceLength > 0 && !job.Source) ||
        (job.DestLength > 0 && !job.Dest))
        return AudioError::InvalidParameter;
    job.Status &= ~StreamHeader::Done;

    // Bytes handed out by the previous call are dropped first, so new output lands behind what is
    // still waiting.
    m_out.erase(m_out.begin(), m_out.begin() + ptrdiff_t(m_outStart));
    m_outStart = 0;
    m_codec.convert(job.Source, size_t(job.SourceLength), m_out);
    job.SourceUsed = job.SourceLength;

    const size_t block = std::max<size_t>(1, m_codec.to().BlockAlign);
    const size_t waiting = m_out.size() - m_outStart;
    // Rounds down to whole output blocks: with 650 bytes waiting, room for 325 and a block of 2,
    // 324 go out and 326 wait.
    const size_t give = std::min(waiting, size_t(job.DestLength)) / block * block;
    if (give > 0)
        std::memcpy(job.Dest, m_out.data() + m_outStart, give);
    m_outStart += give;
    job.DestUsed = int32_t(give);
    job.Status |= StreamHeader::Done;
    return AudioError::NoError;
}

int AcmStream::Close()
{
    // Output still waiting is discarded.
    m_out.clear();
    m_outStart = 0;
    return AudioError::NoError;
}
