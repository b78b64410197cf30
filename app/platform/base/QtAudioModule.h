// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <functional>

class AudioBackend;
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

// The sound server's devices through Qt Multimedia. They live in a module of their own,
// loaded when first asked for: Qt Multimedia and the sound server's client libraries cost
// every start several milliseconds, which a start that makes no sound need not pay.
struct QtAudioModule {
    bool (*hasInput)();
    bool (*hasOutput)();
    // The voice back-end on the default devices ("qt").
    AudioBackend* (*makeBackend)();
    // Starts sound on the default output, or gives null with why in *error.
    SoundOutput* (*play)(const DecodedSound& sound, QString* error);

    // The module, loaded on the first call from beside the program (or the installed library
    // folder) through its one export, velnaro_qtaudio_module; null, with why in *error, where
    // it cannot be loaded.
    static const QtAudioModule* get(QString* error = nullptr);
};
