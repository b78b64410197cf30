// SPDX-License-Identifier: GPL-3.0-or-later
// What the engine needs of the platform's wave-in and wave-out calls, as two device classes and
// the back-end that opens them. Devices run on the GUI thread; a buffer completes inside an event
// (a timer, a device notice, a posted call), never inside the call that queued it, so an engine
// waiting on its flags with the event loop is woken by it. Only Stop and Reset hand buffers back
// at once, as their callers expect.
#pragma once

#include "AudioTypes.h"
#include "CodecStream.h"

class ConversationAudio;
class SoundDeviceChoice;

#include <QObject>
#include <QString>

#include <deque>
#include <memory>
#include <utility>

// A capture device delivering 8 kHz 8-bit unsigned mono samples into queued buffers.
class WaveInDevice : public QObject {
    Q_OBJECT
public:
    ~WaveInDevice() override;

    int PrepareHeader(WaveHeader& header);
    int UnprepareHeader(WaveHeader& header);
    int AddBuffer(WaveHeader& header);
    int Start();
    // Stops capturing; the buffer being filled is returned done with what it holds.
    int Stop();
    // Stops and returns every queued buffer done.
    int Reset();
    // Fails with StillPlaying while buffers are queued.
    int Close();

protected:
    // Back-end hooks: begin and end delivering samples; queued() runs after each AddBuffer
    // and Start.
    virtual int startCapture() = 0;
    virtual void stopCapture() = 0;
    virtual void queued() {}
    virtual void closeDevice() {}

    // Fills the queued buffers in order with captured samples; full buffers become done.
    // Returns how many samples found a buffer (the rest are lost, as on a device that overran).
    size_t deliver(const uint8_t* samples, size_t count);
    // Room left in the queued buffers, and in the one being filled.
    size_t queuedRoom() const;
    size_t headRoom() const;
    bool running() const { return m_running; }

private:
    void returnHead();

    std::deque<WaveHeader*> m_queue;
    bool m_running = false;
    bool m_closed = false;
};

// An output device. It accepts its open format (PCM or GSM 06.10) and decodes what it is given
// into one continuous 16-bit 8 kHz stream, so buffers cut anywhere play without a gap or loss.
class WaveOutDevice : public QObject {
    Q_OBJECT
public:
    static constexpr int OutputRate = 8000;

    explicit WaveOutDevice(const WaveFormat& format);
    ~WaveOutDevice() override;

    // Whether the device can take this format.
    static bool accepts(const WaveFormat& format);

    int PrepareHeader(WaveHeader& header);
    int UnprepareHeader(WaveHeader& header);
    int Write(WaveHeader& header);
    // Decodes a buffer ahead of its Write, which then plays these samples instead of decoding
    // the buffer again: the engine's decoding pass and the device share this one decoder.
    int Decode(WaveHeader& header);
    // Stops playing and returns every queued buffer done.
    int Reset();
    // Plays out what is queued, then closes; fails with StillPlaying while buffers are queued.
    int Close();

    // Stream continuity across devices: the bytes of a partial codec block this device was
    // given last and could not decode yet, and feeding bytes to the decoder without playing
    // them (such bytes before a new device's first buffer, or a chunk that will not be played),
    // so a stream cut anywhere still decodes block by block over several runs.
    std::vector<uint8_t> TakeUndecoded() { return m_decoder.takePendingInput(); }
    void Prime(const std::vector<uint8_t>& undecoded);

protected:
    // Back-end hooks. play() takes the decoded samples of one buffer; the back-end later calls
    // played() as the device consumes them. discard() drops what the device still holds;
    // drain() waits (processing events) until what it holds has been heard.
    virtual void play(const int16_t* samples, size_t count) = 0;
    virtual void discard() {}
    virtual void drain() {}
    virtual void closeDevice() {}

    // Samples consumed so far; buffers whose audio is all consumed become done.
    void played(uint64_t totalSamples);
    uint64_t samplesWritten() const { return m_written; }

private:
    struct Queued {
        WaveHeader* header;
        uint64_t end;
    };
    void completeUpTo(uint64_t totalSamples);

    CodecStream m_decoder;
    std::vector<uint8_t> m_pcm;
    std::vector<uint8_t> m_decoded;           // what Decode made, for the Write of that header
    const WaveHeader* m_decodedFor = nullptr; // that header
    std::vector<int16_t> m_samples;
    std::deque<Queued> m_queue;
    uint64_t m_written = 0;
    uint64_t m_played = 0;
    bool m_reset = false;
    bool m_closed = false;
};

// Opens devices. Back-ends know nothing of settings or windows.
class AudioBackend {
public:
    virtual ~AudioBackend() = default;

    virtual QString name() const = 0;
    // Open the default capture device for format (completion polled) / the default output device.
    virtual int WaveInOpen(std::unique_ptr<WaveInDevice>& device, const WaveFormat& format) = 0;
    virtual int WaveOutOpen(std::unique_ptr<WaveOutDevice>& device, const WaveFormat& format) = 0;
    // Capture and playback together for the conversation (48 kHz, 10 ms frames); null when the
    // back-end has none.
    virtual std::unique_ptr<ConversationAudio> openConversation();
    // Whether openConversation can give devices (asked before a call agrees on the mode).
    virtual bool hasConversation() { return false; }

    // The operating-system error behind this back-end's most recent failed call (an errno
    // value), or 0. A back-end sets it when a system call fails; the engine's error box reads
    // and clears it.
    virtual uint32_t takeSystemError() { return std::exchange(m_systemError, 0); }
    // Which of the sound server's devices to open (a back-end without such devices ignores it);
    // null opens the defaults. The choice outlives the back-end.
    virtual void setDeviceChoice(SoundDeviceChoice* devices) { (void)devices; }
    void setSystemError(uint32_t code) { m_systemError = code; }

protected:
    // The capture format every back-end offers: 8000 Hz, 8-bit unsigned, mono PCM.
    static bool isCaptureFormat(const WaveFormat& format);

private:
    uint32_t m_systemError = 0;
};
