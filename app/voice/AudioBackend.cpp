// SPDX-License-Identifier: GPL-3.0-or-later
#include "AudioBackend.h"

#include "ConversationAudio.h"

#include <QTimer>

#include <algorithm>
#include <cstring>

namespace {
// Keeps the queues of caller-owned wave buffers for capture and playback, and leaves the sound
// itself to calls such as startCapture, play and drain. A header is prepared, then queued, and
// comes back with InQueue cleared and Done set; the queues hold bare pointers, so it must stay
// alive until then. Capture fills the head buffer through deliver; playback decodes to 16-bit mono
// and finishes a header once the played count reaches its end. Neither device closes while a
// header is queued, so Reset may have to come first.
WaveFormat pcm16Output()
{
    return WaveFormat{1, 1, WaveOutDevice::OutputRate, 2 * WaveOutDevice::OutputRate, 2, 16, {}};
}

bool usable(const WaveHeader& h)
{
    // The test for a positive length comes before the cast, which would turn a negative length
    // into a huge size.
    return !h.Data.empty() && h.BufferLength > 0 && size_t(h.BufferLength) <= h.Data.size();
}

// Header bookkeeping that capture and output share, with the checks in the order the wave calls
// report them.
int prepareHeader(bool closed, WaveHeader& h)
{
    if (closed)
        return AudioError::InvalidHandle;
    if (!usable(h))
        return AudioError::InvalidParameter;
    h.Flags |= WaveHeader::Prepared;
    return AudioError::NoError;
}

int unprepareHeader(bool closed, WaveHeader& h)
{
    if (closed)
        return AudioError::InvalidHandle;
    // The device still holds a pointer to a queued header, so it must come back first.
    if (h.Flags & WaveHeader::InQueue)
        return AudioError::StillPlaying;
    h.Flags &= ~WaveHeader::Prepared;
    return AudioError::NoError;
}

// NoError when the header may be queued.
int checkQueueable(bool closed, const WaveHeader& h)
{
    if (closed)
        return AudioError::InvalidHandle;
    if (!(h.Flags & WaveHeader::Prepared))
        return AudioError::Unprepared;
    if ((h.Flags & WaveHeader::InQueue) || !usable(h))
        return AudioError::InvalidParameter;
    return AudioError::NoError;
}
} // namespace

bool AudioBackend::isCaptureFormat(const WaveFormat& f)
{
    return f.FormatTag == 1 && f.Channels == 1 && f.SamplesPerSec == 8000 && f.BitsPerSample == 8 &&
           f.BlockAlign == 1;
}

// ---- capture

WaveInDevice::~WaveInDevice() = default;

int WaveInDevice::PrepareHeader(WaveHeader& h)
{
    return prepareHeader(m_closed, h);
}

int WaveInDevice::UnprepareHeader(WaveHeader& h)
{
    return unprepareHeader(m_closed, h);
}

int WaveInDevice::AddBuffer(WaveHeader& h)
{
    if (const int error = checkQueueable(m_closed, h); error != AudioError::NoError)
        return error;
    h.Flags = (h.Flags & ~WaveHeader::Done) | WaveHeader::InQueue;
    // A header can be queued again after use, and filling starts at this offset.
    h.BytesRecorded = 0;
    m_queue.push_back(&h);
    queued();
    return AudioError::NoError;
}

int WaveInDevice::Start()
{
    if (m_closed)
        return AudioError::InvalidHandle;
    if (!m_running) {
        const int rc = startCapture();
        // m_running stays false after a failure, so a later Start tries the device again.
        if (rc != AudioError::NoError)
            return rc;
        m_running = true;
    }
    queued();
    return AudioError::NoError;
}

int WaveInDevice::Stop()
{
    if (m_closed)
        return AudioError::InvalidHandle;
    if (m_running) {
        stopCapture();
        m_running = false;
    }
    // Only a partly filled head goes back; untouched buffers stay queued for the next Start.
    if (!m_queue.empty() && m_queue.front()->BytesRecorded > 0)
        returnHead();
    return AudioError::NoError;
}

int WaveInDevice::Reset()
{
    const int rc = Stop();
    if (rc != AudioError::NoError)
        return rc;
    // Stop has returned a partly filled head, so what is left goes back with no bytes recorded.
    while (!m_queue.empty())
        returnHead();
    return AudioError::NoError;
}

int WaveInDevice::Close()
{
    if (m_closed)
        return AudioError::InvalidHandle;
    if (!m_queue.empty())
        return AudioError::StillPlaying;
    if (m_running) {
        stopCapture();
        m_running = false;
    }
    closeDevice();
    m_closed = true;
    return AudioError::NoError;
}

size_t WaveInDevice::deliver(const uint8_t* samples, size_t count)
{
    size_t taken = 0;
    // With two empty 400-byte buffers queued and 1000 samples offered, both are filled and
    // returned and the result is 800; the other 200 are left to the caller.
    while (taken < count && !m_queue.empty()) {
        WaveHeader& h = *m_queue.front();
        // A full head leaves the queue at once, so the head has room here and each pass takes at
        // least one byte.
        const size_t n = std::min(count - taken, size_t(h.BufferLength - h.BytesRecorded));
        std::memcpy(h.Data.data() + h.BytesRecorded, samples + taken, n);
        h.BytesRecorded += int32_t(n);
        taken += n;
        if (h.BytesRecorded == h.BufferLength)
            returnHead();
    }
    return taken;
}

size_t WaveInDevice::queuedRoom() const
{
    size_t room = 0;
    for (const WaveHeader* h : m_queue)
        room += size_t(h->BufferLength - h->BytesRecorded);
    return room;
}

size_t WaveInDevice::headRoom() const
{
    return m_queue.empty() ? 0 : size_t(m_queue.front()->BufferLength - m_queue.front()->BytesRecorded);
}

void WaveInDevice::returnHead()
{
    WaveHeader& h = *m_queue.front();
    m_queue.pop_front();
    h.Flags = (h.Flags & ~WaveHeader::InQueue) | WaveHeader::Done;
}

// ---- output

WaveOutDevice::WaveOutDevice(const WaveFormat& format) : m_decoder(format, pcm16Output()) {}

WaveOutDevice::~WaveOutDevice() = default;

bool WaveOutDevice::accepts(const WaveFormat& format)
{
    return CodecStream::canConvert(format, pcm16Output());
}

int WaveOutDevice::PrepareHeader(WaveHeader& h)
{
    return prepareHeader(m_closed, h);
}

int WaveOutDevice::UnprepareHeader(WaveHeader& h)
{
    return unprepareHeader(m_closed, h);
}

int WaveOutDevice::Write(WaveHeader& h)
{
    if (const int error = checkQueueable(m_closed, h); error != AudioError::NoError)
        return error;
    // Decode has already run this header through the decoder. The decoder carries state from one
    // buffer to the next, so converting the same bytes again would disturb what follows.
    if (m_decodedFor == &h) {
        std::swap(m_pcm, m_decoded);
        m_decodedFor = nullptr;
    } else {
        m_pcm.clear();
        m_decoder.convert(h.Data.data(), size_t(h.BufferLength), m_pcm);
    }
    const size_t count = m_pcm.size() / 2;
    m_written += count;
    h.Flags = (h.Flags & ~WaveHeader::Done) | WaveHeader::InQueue;
    // The header is stored with the running total at its end. Writes of 960 and 480 samples from
    // the start end at 960 and 1440, so a played count of 1000 finishes only the first.
    m_queue.push_back({&h, m_written});
    if (count > 0) {
        m_samples.resize(count);
        std::memcpy(m_samples.data(), m_pcm.data(), count * 2);
        play(m_samples.data(), count);
    } else {
        // Nothing to hear yet (a partial block): done at once, but from an event.
        QTimer::singleShot(0, this, [this] { completeUpTo(m_played); });
    }
    return AudioError::NoError;
}

int WaveOutDevice::Decode(WaveHeader& h)
{
    if (const int error = checkQueueable(m_closed, h); error != AudioError::NoError)
        return error;
    m_decoded.clear();
    m_decoder.convert(h.Data.data(), size_t(h.BufferLength), m_decoded);
    // Remembers whose samples wait in m_decoded, so that Write can take them over. The header is
    // not queued yet.
    m_decodedFor = &h;
    return AudioError::NoError;
}

void WaveOutDevice::Prime(const std::vector<uint8_t>& undecoded)
{
    // What completes a block is decoded and dropped; the rest stays in the decoder.
    m_pcm.clear();
    // m_written stays as it is, because none of this is played.
    m_decoder.convert(undecoded.data(), undecoded.size(), m_pcm);
}

int WaveOutDevice::Reset()
{
    if (m_closed)
        return AudioError::InvalidHandle;
    discard();
    // Makes Close skip the samples the decoder still holds.
    m_reset = true;
    // Discarded samples count as played, so every queued header finishes now and later positions
    // carry on from m_written.
    m_played = m_written;
    completeUpTo(m_written);
    return AudioError::NoError;
}

int WaveOutDevice::Close()
{
    if (m_closed)
        return AudioError::InvalidHandle;
    if (!m_queue.empty())
        return AudioError::StillPlaying;
    if (!m_reset) {
        // What the resampler still holds is the end of the last buffer: play it too.
        m_pcm.clear();
        m_decoder.finish(m_pcm);
        const size_t count = m_pcm.size() / 2;
        if (count > 0) {
            m_samples.resize(count);
            std::memcpy(m_samples.data(), m_pcm.data(), count * 2);
            // No header is queued for this tail; drain follows before the device closes.
            m_written += count;
            play(m_samples.data(), count);
        }
    }
    drain();
    closeDevice();
    m_closed = true;
    return AudioError::NoError;
}

void WaveOutDevice::played(uint64_t totalSamples)
{
    // The count never goes back and never passes what was written, whatever total is reported.
    m_played = std::max(m_played, std::min(totalSamples, m_written));
    completeUpTo(m_played);
}

void WaveOutDevice::completeUpTo(uint64_t totalSamples)
{
    // Ends never decrease along the queue, so the loop can stop at the first one not reached. A
    // header that decoded to nothing has the same end as the one before it and finishes with it.
    while (!m_queue.empty() && m_queue.front().end <= totalSamples) {
        WaveHeader& h = *m_queue.front().header;
        m_queue.pop_front();
        h.Flags = (h.Flags & ~WaveHeader::InQueue) | WaveHeader::Done;
    }
}

std::unique_ptr<ConversationAudio> AudioBackend::openConversation()
{
    // Null means there is no conversation audio here, so callers must test the result.
    return nullptr;
}
