// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AudioCounters.h"
#include "AudioTypes.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

class AudioBackendChoice;
class Dialogs;
class LogSink;

// The audio engine: captures 0.2 s slices, compresses and sends them (talk or message mode), and
// keeps received chunks in per-stream rings and plays them. Half-duplex per engine: the four
// flags below are the only coordination between its capture loop, its playback loop and the
// windows that drive them.
//
// One thread. RecordWave and PlayWave run inside the handler that called them and process
// events at every wait, so any handler (a timer tick, arriving voice data, a button that clears
// Recording or Playing) can run nested inside them. Every wait blocks on the event queue and is
// woken by the event that completes a buffer.
//
// Of the platform it uses the chosen back-end (for its devices), the dialogs (for the box of a
// failed audio call) and the log ("M: " and the level of each slice).
class WaveStream : public QObject {
    Q_OBJECT
public:
    static constexpr int StreamCount = 32;
    static constexpr int SlotCount = 501;

    // An engine with values of its own (tests, tools).
    WaveStream(AudioBackendChoice& audio, Dialogs& dialogs, LogSink& log, QObject* parent = nullptr);
    // An engine on the call state's values.
    WaveStream(const AudioCounters& counters, AudioBackendChoice& audio, Dialogs& dialogs, LogSink& log,
               QObject* parent = nullptr);
    ~WaveStream() override;

    const AudioCounters& counters() const { return m_counters; }

    bool Recording = false;    // capture continues while true
    bool RecDeviceFree = true; // no capture device open
    bool Playing = false;      // playback continues while true (owned by the callers)
    bool PlayDeviceFree = true;
    bool OutputMissing = false; // the last PlayWave found no output device to open
    int32_t waveChunkSize = 0;  // compressed bytes per slice; the receiver's cutting size
    int32_t waveCodec = 0;
    float TIMESLICE = 0;
    bool Talking = false; // talk mode (voice channel) or message mode (message channel)

    // ---- capture and compression
    void InitACMCodec(int fmtType, float TIME_SLICE);
    static void BuildWaveFormat(WaveFormat& format, int fmtType);
    // Runs the capture loop until Recording is false; true when it ended on request and every
    // device step succeeded. Both parameters are accepted and not used.
    bool RecordWave(QObject* hwnd = nullptr, int TCPSocket = 21);
    // Waits, processing events, until the flags hold cbFlag (or are exactly 2, or 0).
    static void WaitForCallBack(const uint32_t& CallBackBit, uint32_t cbFlag);
    // Waits, processing events, until the status holds cbFlag (or is 0).
    static void WaitForACMCallBack(const uint32_t& CallBackBit, uint32_t cbFlag);
    static int16_t mymin(int vl1, int vl2);
    // Shows the box of a failed audio call; true when rc (with the back-end's system error,
    // which it clears) is 0.
    bool AudioErrorHandler(int rc, const QString& fcnName);
    // The text of that box.
    static QString AudioErrorText(int rc, const QString& fcnName, uint32_t systemError);

    // ---- playback
    // Files one chunk at the stream's write index; a full ring drops it (returns false).
    bool SaveStreamBuffer(int StreamIdx, const QByteArray& recBuffer);
    bool AddStreamToQueue(int StreamIdx);
    int32_t StreamInQueue() const;
    void RemoveStreamFromQueue(int StreamIdx);
    void Empty_Play_Buffer(int StreamIdx);
    // Plays the stream's chunks until the ring runs dry or Playing is false; true when it ended
    // that way and the device closed cleanly. hwnd is accepted and not used.
    bool PlayWave(QObject* hwnd, int StreamIdx);

    // Chunks filed in a stream and not yet taken (for the windows' displays and tests).
    int chunksInStream(int StreamIdx) const;
    // Queue entry i (1 to 32), 0 when free.
    int queueEntry(int i) const;

    // Where slices go: the program wires these to SendBuffer on the voice channel (Sock5) and on
    // the message channel (Sock4). Unset, slices are dropped.
    using SliceSender = std::function<void(const QByteArray& bytes, int count)>;
    void setVoiceChannel(SliceSender sender) { m_voiceChannel = std::move(sender); }
    void setMessageChannel(SliceSender sender) { m_messageChannel = std::move(sender); }
    // Talk mode keeps the last slice its closed gate dropped and sends it before the first one
    // the gate lets through (across a capture run stopped for playback, whose slice in hand it
    // is); a new conversation starts without it.
    void forgetHeldSlice() { m_heldSlice.clear(); }

signals:
    // Talk mode: each measured level, for the voice-activation step (before the slice is sent).
    void levelMeasured(int level);
    // Talk mode: the level meter's value for each slice sent (0 to 60).
    void meterChanged(int value);
    // Message mode: panel 3 of the leave-message window after each slice.
    void messageStatusChanged(const QString& text);

private:
    struct OwnCounters {
        bool TransmitGate = false;
        int16_t CurrentLevel = 0;
        int32_t ChunksWaiting = 0;
        int32_t PendingVoiceBytes = 0;
        int32_t BytesOut = 0;
        int32_t BytesIn = 0;
    };
    struct Ring {
        // Made when the stream is first written to: every slot of every stream of both
        // engines would hold most of a megabyte from the start. Empty, every slot is free.
        std::vector<QByteArray> chunks;
        int write = 0;
        int read = 0;
        bool holds(int index) const { return !chunks.empty() && chunks[size_t(index)].size() >= 3; }
    };
    static bool validStream(int StreamIdx) { return StreamIdx >= 1 && StreamIdx <= StreamCount; }
    static int advance(int index) { return index == SlotCount - 1 ? 0 : index + 1; }
    bool LoadPlayBuffer(WaveHeader& buffer, int StreamIdx);
    void SendSlice(const StreamHeader& job);

    WaveFormat m_codecFormat;
    std::array<Ring, StreamCount + 1> m_rings; // 1-based; entry 0 unused
    std::array<int32_t, StreamCount + 1> m_queue{};
    // Per stream: compressed bytes short of a whole codec block at the end of the last playback
    // run, fed to the next run's device first (chunks need not end on a block boundary).
    std::array<std::vector<uint8_t>, StreamCount + 1> m_undecoded;
    SliceSender m_voiceChannel;
    QByteArray m_heldSlice; // talk mode: the last slice the closed gate kept back
    SliceSender m_messageChannel;
    OwnCounters m_own;
    AudioCounters m_counters;
    AudioBackendChoice& m_audio;
    Dialogs& m_dialogs;
    LogSink& m_log;
};

// The level of a captured PCM buffer (SAvg); 0 when it cannot be measured.
uint8_t GetSoundLevel(const uint8_t* buffer, int32_t length);
