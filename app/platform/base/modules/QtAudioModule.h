// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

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

// How opening or starting a device of the module ended.
enum class DeviceResult { Ok, NoDevice, BadFormat, Busy };

// Where a capture device puts what it captured: 8 kHz 8-bit unsigned mono samples, from an event
// of the GUI thread. The program's side of the device implements it.
class CaptureSink {
public:
    virtual void captured(const uint8_t* samples, size_t count) = 0;

protected:
    ~CaptureSink() = default;
};

// The default capture device. A device whose sound server goes away keeps delivering silence,
// so waits on it still end.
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

protected:
    ~PlaybackSink() = default;
};

// The default output device, fed 16-bit 8 kHz mono samples.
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

// The sound server's devices through Qt Multimedia. They live in a module of their own,
// loaded when first asked for: Qt Multimedia and the sound server's client libraries cost
// every start several milliseconds, which a start that makes no sound need not pay. The module
// knows nothing of the engine: the program's devices wrap these.
struct QtAudioModule {
    // Bumped whenever anything in this header changes; the loader refuses a module built for
    // another one.
    static constexpr int32_t InterfaceVersion = 1;

    bool (*hasInput)();
    bool (*hasOutput)();
    // Open the default devices; *device is set (owned by the caller) when Ok comes back.
    DeviceResult (*openCapture)(CaptureSink& sink, CaptureDevice** device);
    DeviceResult (*openPlayback)(PlaybackSink& sink, PlaybackDevice** device);
    // Starts sound on the default output, or gives null with why in *error.
    SoundOutput* (*play)(const DecodedSound& sound, QString* error);

    // The module, loaded on the first call from beside the program (or the installed library
    // folder) through its entry, velnaro_qtaudio_module, once its version is checked; null,
    // with why in *error, where it cannot be loaded or is refused.
    static const QtAudioModule* get(QString* error = nullptr);
};
