// SPDX-License-Identifier: GPL-3.0-or-later
#include "ConversationEngine.h"

#include "AudioBackendChoice.h"
#include "ConversationAudio.h"
#include "LogSink.h"
#include "TickCount.h"
#include "VoiceProcessor.h"

#include <algorithm>
#include <cstdlib>

namespace {
// The sum is 64 bits wide and each sample is widened to int before abs(), so -32768 counts as
// 32768; an empty buffer gives 0.
int meanLevel(const int16_t* samples, size_t n)
{
    int64_t sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum += std::abs(int(samples[i]));
    return n ? int(sum / int64_t(n)) : 0;
}

// 0 to 60 on a log scale, as the meter shows it.
int meterValue(int level)
{
    // Counts how often the level can lose a fifth before it is 8 or less: 300 goes to 240, 192,
    // 153 and so on down to 9 and 7, which is 16 steps.
    int value = 0;
    for (int l = level; l > 8 && value < 60; l = l * 4 / 5)
        ++value;
    return std::min(value, 60);
}
} // namespace

// m_jitter is built from m_frameMs, so m_frameMs must stay declared before it. The receiver's sink
// leads each parsed frame to frameReceived().
ConversationEngine::ConversationEngine(AudioBackendChoice& audio, VoiceProcessor& processor, TickClock& clock,
                                       LogSink& log, QObject* parent)
    : QObject(parent), m_audio(audio), m_processor(processor), m_clock(clock), m_log(log),
      m_jitter(m_frameMs), m_receiver([this](const ConversationFrame& frame) { frameReceived(frame); })
{}

ConversationEngine::~ConversationEngine()
{
    // The device's callbacks use m_capture and m_playing, which are destroyed before m_device, so
    // the device has to stop here.
    stop();
}

void ConversationEngine::setFrameMs(int frameMs)
{
    const int ms = frameMs == 10 ? 10 : 20;
    // A running device's callbacks rely on the codec and its frame size, so neither changes under
    // them. Otherwise the codec is dropped and start() builds it anew.
    if (m_device || ms == m_frameMs)
        return;
    m_frameMs = ms;
    m_codec.reset();
    m_jitter = JitterBuffer(ms);
}

bool ConversationEngine::start()
{
    if (m_device)
        return true;
    if (!m_codec)
        m_codec = std::make_unique<OpusCodec>(m_frameMs);
    if (!m_codec->isValid()) {
        m_log.LogMessage(QStringLiteral("The conversation's codec could not be set up"));
        return false;
    }
    m_device = m_audio.backend().openConversation();
    if (!m_device) {
        m_log.LogMessage(QStringLiteral("No sound devices for a conversation"));
        return false;
    }
    m_processor.setEchoDelay(m_device->echoDelayMs());
    m_capture.clear();
    m_playing.assign(size_t(m_codec->frameSamples()), 0);
    m_processor.prepare();
    // Marks the playing frame as used up, so the first play() fetches from the jitter buffer.
    m_playAt = m_playing.size();
    m_jitter.clear();
    // Goes out before the device starts, since captured() may send a frame from then on and the
    // peer's receiver refuses a stream that starts with anything else.
    if (m_send)
        m_send(ConversationFramer::marker());
    if (!m_device->start([this](const int16_t* frame) { captured(frame); },
                         [this](int16_t* frame) { play(frame); })) {
        m_device.reset();
        m_log.LogMessage(QStringLiteral("The sound devices for a conversation could not be started"));
        return false;
    }
    return true;
}

void ConversationEngine::stop()
{
    if (m_device)
        m_device->stop();
    m_device.reset();
    m_transmitting = false;
}

void ConversationEngine::connectionStarted()
{
    m_receiver.reset();
    m_broken = false;
    // The new stream's sequence numbers need not follow the old ones, so frames and transits from
    // before go too.
    m_jitter.clear();
}

void ConversationEngine::receive(const QByteArray& bytes)
{
    if (m_broken)
        return;
    if (!m_receiver.receive(bytes)) {
        // Set before the signal, so that a slot calling connectionStarted() is not overridden
        // afterwards.
        m_broken = true;
        m_log.LogMessage(QStringLiteral("The peer's voice stream is broken: talk connection closed"));
        emit streamBroken();
    }
}

void ConversationEngine::frameReceived(const ConversationFrame& frame)
{
    m_jitter.push(frame, m_clock.GetTickCount());
}

bool ConversationEngine::gateOpen(int level)
{
    if (m_muted)
        return false;
    switch (m_gate) {
    case Gate::Open:
        return true;
    case Gate::PushToTalk:
        return m_keyHeld;
    case Gate::VoiceActivated:
        break;
    }
    const uint32_t now = m_clock.GetTickCount();
    if (level >= m_threshold) {
        m_lastVoice = now;
        m_heardVoice = true;
    }
    // Unsigned subtraction stays right when the tick count wraps. Speech last heard at 1000 keeps
    // the gate open through 1500; m_heardVoice keeps it shut before any speech, when m_lastVoice
    // is only its initial 0.
    return m_heardVoice && now - m_lastVoice <= uint32_t(HangMs);
}

void ConversationEngine::captured(const int16_t* frame)
{
    // Cleaned in place at the end of the codec frame being filled (its room is kept by clear()).
    m_capture.insert(m_capture.end(), frame, frame + ConversationAudio::FrameSamples);
    m_processor.nearEnd(m_capture.data() + m_capture.size() - ConversationAudio::FrameSamples);
    if (m_capture.size() < size_t(m_codec->frameSamples()))
        return;
    const int level = meanLevel(m_capture.data(), m_capture.size());
    emit ownLevel(meterValue(level));
    m_transmitting = gateOpen(level);
    // A closed gate still feeds the encoder and takes a sequence number: the peer's jitter buffer
    // reads the sequence as a clock, so 50 unsent frames of 20 ms must advance it by 1000 ms.
    if (!m_transmitting)
        std::fill(m_capture.begin(), m_capture.end(), int16_t(0));
    const QByteArray packet = m_codec->encode(m_capture.data());
    ConversationFrame out;
    out.sequence = m_sequence++;
    // The capture hands a frame over with its last sample: the first came a frame before (what
    // the device buffered ahead of that is not known here).
    out.timestamp = m_clock.GetTickCount() - uint32_t(m_frameMs);
    m_capture.clear();
    // Packets of two bytes or fewer are the codec's silence: the peer conceals them.
    if (packet.size() <= 2 || !m_send)
        return;
    out.payload = packet;
    m_send(ConversationFramer::frame(out));
    ++m_sent;
}

void ConversationEngine::play(int16_t* frame)
{
    // One codec frame can serve several calls, so its size must be a whole multiple of
    // FrameSamples, or the copy below would read past its end.
    if (m_playAt >= m_playing.size()) {
        const JitterBuffer::Out next = m_jitter.pop(m_clock.GetTickCount());
        switch (next.kind) {
        case JitterBuffer::Out::Kind::Frame:
            m_codec->decode(next.payload, m_playing.data());
            break;
        case JitterBuffer::Out::Kind::Conceal:
            m_codec->conceal(m_playing.data());
            break;
        case JitterBuffer::Out::Kind::Silence:
            std::fill(m_playing.begin(), m_playing.end(), int16_t(0));
            break;
        }
        m_playAt = 0;
        emit peerLevel(meterValue(meanLevel(m_playing.data(), m_playing.size())));
    }
    std::copy_n(m_playing.begin() + qsizetype(m_playAt), ConversationAudio::FrameSamples, frame);
    m_playAt += ConversationAudio::FrameSamples;
    m_processor.farEnd(frame);
}

int ConversationEngine::mouthToEarMs() const
{
    return m_frameMs + (m_device ? m_device->latencyMs() : 0) + m_jitter.delayMs();
}
