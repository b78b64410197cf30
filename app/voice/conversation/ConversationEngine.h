// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ConversationFramer.h"
#include "JitterBuffer.h"
#include "OpusCodec.h"

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

class AudioBackendChoice;
class ConversationAudio;
class LogSink;
class TickClock;
class VoiceProcessor;

// The conversation mode's voice: full duplex while it runs. Capture goes through the voice
// processor and the microphone gate into Opus frames on the talk connection; what comes from the
// peer goes through the jitter buffer and the decoder to the speaker, each 10 ms frame handed to
// the processor before it is played.
class ConversationEngine : public QObject {
    Q_OBJECT
public:
    // How the microphone opens: always (unless muted), while a key is held, or on voice.
    enum class Gate { Open, PushToTalk, VoiceActivated };
    static constexpr int HangMs = 500; // voice activation stays open this long after speech

    ConversationEngine(AudioBackendChoice& audio, VoiceProcessor& processor, TickClock& clock, LogSink& log,
                       QObject* parent = nullptr);
    ~ConversationEngine() override;

    // Where the stream's bytes go (the talk connection); unset, they are dropped.
    using Sender = std::function<void(const QByteArray& bytes)>;
    void setSender(Sender sender) { m_send = std::move(sender); }

    // The codec's frame, 10 or 20 ms (anything else is 20); taken while not running.
    void setFrameMs(int frameMs);
    int frameMs() const { return m_frameMs; }

    // Starts capture and playback and the outgoing stream (its marker first); false when the
    // back-end has no conversation devices.
    bool start();
    void stop();
    bool isRunning() const { return m_device != nullptr; }
    // Bytes from the talk connection. A broken stream emits streamBroken once.
    void receive(const QByteArray& bytes);
    // A new talk connection: the peer's stream starts again with its marker.
    void connectionStarted();

    void setMuted(bool muted) { m_muted = muted; }
    bool isMuted() const { return m_muted; }
    void setGate(Gate gate) { m_gate = gate; }
    Gate gate() const { return m_gate; }
    void setTalkKeyHeld(bool held) { m_keyHeld = held; }
    // Voice activation's threshold: the frame's mean absolute sample value.
    void setVoiceThreshold(int level) { m_threshold = level; }
    // Whether the microphone's audio goes out now.
    bool transmitting() const { return m_transmitting; }

    // Mouth to ear now: a frame, the peer's capture and our playback devices, and the jitter
    // buffer's delay with the transit above the fastest.
    int mouthToEarMs() const;
    const JitterBuffer& jitter() const { return m_jitter; }
    uint64_t framesSent() const { return m_sent; }

signals:
    // The level of what the peer sends (0 to 60), per frame played, and of our own microphone.
    void peerLevel(int value);
    void ownLevel(int value);
    // The peer's stream is not this stream: the talk connection is to be closed.
    void streamBroken();

private:
    void captured(const int16_t* frame);
    void play(int16_t* frame);
    bool gateOpen(int level);
    void frameReceived(const ConversationFrame& frame);

    AudioBackendChoice& m_audio;
    VoiceProcessor& m_processor;
    TickClock& m_clock;
    LogSink& m_log;
    int m_frameMs = 20;
    // Made by the first start: a program that never converses keeps Opus out of its memory.
    std::unique_ptr<OpusCodec> m_codec;
    JitterBuffer m_jitter;
    ConversationReceiver m_receiver;
    std::unique_ptr<ConversationAudio> m_device;
    Sender m_send;
    std::vector<int16_t> m_capture; // the codec frame being filled
    std::vector<int16_t> m_playing; // the decoded frame being played
    size_t m_playAt = 0;
    uint32_t m_sequence = 0;
    uint64_t m_sent = 0;
    bool m_muted = false;
    Gate m_gate = Gate::Open;
    bool m_keyHeld = false;
    int m_threshold = 300;
    uint32_t m_lastVoice = 0;
    bool m_heardVoice = false;
    bool m_transmitting = false;
    bool m_broken = false;
};
