// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AudioBackend.h"

#include <SoundDeviceChoice.h>

#include <memory>

// The back-end both engines open their devices on, chosen once the program knows what is there:
// none (every open fails) until main, or a test, chooses one, and the sound devices the user
// chose, which the back-end opens. The program's context holds it.
class AudioBackendChoice {
public:
    AudioBackendChoice();
    ~AudioBackendChoice();

    AudioBackend& backend() const { return *m_backend; }
    // Replaces (and destroys) the one before; null chooses none.
    void choose(std::unique_ptr<AudioBackend> backend);
    SoundDeviceChoice& devices() { return m_devices; }

private:
    SoundDeviceChoice m_devices; // before the back-end, which refers to it
    std::unique_ptr<AudioBackend> m_backend;
};
