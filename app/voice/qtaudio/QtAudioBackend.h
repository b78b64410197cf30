// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AudioBackend.h"

// The user's sound server through Qt Multimedia: the default input and output devices. Capture
// asks for 8 kHz 8-bit mono and converts when the device wants another format; output decodes
// the engine's format and plays it as 16-bit 8 kHz mono (converted likewise when needed).
class QtAudioBackend : public AudioBackend {
public:
    QString name() const override { return QStringLiteral("qt"); }
    int WaveInOpen(std::unique_ptr<WaveInDevice>& device, const WaveFormat& format) override;
    int WaveOutOpen(std::unique_ptr<WaveOutDevice>& device, const WaveFormat& format) override;

    static bool hasInput();
    static bool hasOutput();
};
