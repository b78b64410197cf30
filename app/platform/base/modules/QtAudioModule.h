// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>

struct DecodedSound;

// A sound playing on the default output, made by the module. finished runs from the event loop
// once it has played out or the device gave up; release stops it, and finished never runs after.
class SoundOutput {
public:
    virtual ~SoundOutput() = default;
    // Stops playing and lets go: the output deletes itself once its device has let go of it.
    virtual void release() = 0;
    std::function<void()> finished;
};

// A device of the sound server: its id (the server's name for it, stable while it exists and
// across restarts), the text a user reads, and whether it is the server's default.
struct SoundDeviceInfo {
    QByteArray id;
    QString description;
    bool isDefault = false;
};

// While it lives, its owner is told (from an event of the GUI thread) whenever the sound
// server's inputs or outputs come or go.
class DeviceWatch {
public:
    virtual ~DeviceWatch() = default;
};

// How opening or starting a device of the module ended.
enum class DeviceResult { Ok, NoDevice, BadFormat, Busy };

// Where a capture device puts what it captured: 8 kHz 8-bit unsigned mono samples, from an event
// of the GUI thread. The program's side of the device implements it.
class CaptureSink {
public:
    virtual void captured(const uint8_t* samples, size_t count) = 0;
    // The device it was opened on went away; it captures from the default device now.
    virtual void movedToDefault() {}

protected:
    ~CaptureSink() = default;
};

// A capture device. One that was not the default and goes away carries on on the default device;
// one whose sound server goes away keeps delivering silence, so waits on it still end.
class CaptureDevice {
public:
    virtual ~CaptureDevice() = default;
    virtual DeviceResult start() = 0;
    virtual void stop() = 0;
};

// Told how far the device has played, in samples since it opened, from an event of the GUI thread.
class PlaybackSink {
public:
    virtual void heard(uint64_t totalSamples) = 0;
    // The device it was opened on went away; it plays on the default device now.
    virtual void movedToDefault() {}

protected:
    ~PlaybackSink() = default;
};

// An output device, fed 16-bit 8 kHz mono samples. One that was not the default and goes away
// carries on on the default device.
class PlaybackDevice {
public:
    virtual ~PlaybackDevice() = default;
    // samplesEnd is the count since the device opened once these are heard.
    virtual void play(const int16_t* samples, size_t count, uint64_t samplesEnd) = 0;
    // Drops what the device still holds.
    virtual void discard() = 0;
    // Waits, processing events, until what it holds has been heard.
    virtual void drain() = 0;
    virtual void close() = 0;
};

// Where a conversation's devices hand their frames (48 kHz mono 16-bit, 480 samples = 10 ms), from
// events of the GUI thread. Before each captured frame the output is given the frame it plays
// next, so what the speaker sends out is known before the microphone can pick it up. Either call
// may stop or delete the device.
class DuplexSink {
public:
    static constexpr int Rate = 48000;
    static constexpr int FrameSamples = 480;

    virtual void captured(const int16_t* frame) = 0;
    virtual void play(int16_t* frame) = 0;

protected:
    ~DuplexSink() = default;
};

// A capture and a playback device opened together for a conversation. Playback keeps time with
// capture; while capture delivers nothing (it has not begun, or its device went), silent frames
// on the clock keep playback going.
class DuplexDevice {
public:
    virtual ~DuplexDevice() = default;
    virtual DeviceResult start() = 0;
    virtual void stop() = 0;
    // What the devices hold between the air and the frames now, capture plus playback, in ms.
    virtual int latencyMs() const = 0;
};

// The sound server's devices through Qt Multimedia. They live in a module of their own,
// loaded when first asked for: Qt Multimedia and the sound server's client libraries cost
// every start several milliseconds, which a start that makes no sound need not pay. The module
// knows nothing of the engine: the program's devices wrap these.
struct QtAudioModule {
    // Bumped whenever anything in this header changes; the loader refuses a module built for
    // another one.
    static constexpr int32_t InterfaceVersion = 3;

    bool (*hasInput)();
    bool (*hasOutput)();
    // The sound server's inputs and outputs now.
    QList<SoundDeviceInfo> (*inputs)();
    QList<SoundDeviceInfo> (*outputs)();
    // Open the device with this id (empty: the default); *device is set (owned by the caller)
    // when Ok comes back. An id the server does not list gives NoDevice.
    DeviceResult (*openCapture)(const QByteArray& id, CaptureSink& sink, CaptureDevice** device);
    DeviceResult (*openPlayback)(const QByteArray& id, PlaybackSink& sink, PlaybackDevice** device);
    // Starts sound on the output with this id (empty: the default), or gives null with why in
    // *error.
    SoundOutput* (*play)(const QByteArray& id, const DecodedSound& sound, QString* error);
    // Calls changed whenever the lists of inputs or outputs change, until the watch (owned by
    // the caller) is deleted.
    DeviceWatch* (*watchDevices)(std::function<void()> changed);
    // The input and the output with these ids (empty: the defaults) opened for a conversation;
    // *device is set (owned by the caller) when Ok comes back.
    DeviceResult (*openDuplex)(const QByteArray& inputId, const QByteArray& outputId, DuplexSink& sink,
                               DuplexDevice** device);

    // The module, loaded on the first call from beside the program (or the installed library
    // folder) through its entry, velnaro_qtaudio_module, once its version is checked; null,
    // with why in *error, where it cannot be loaded or is refused.
    static const QtAudioModule* get(QString* error = nullptr);
};
