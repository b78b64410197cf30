// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AudioBackend.h"

// No sound devices: every open fails with NoDriver, so the engine's error boxes tell the user.
class NullBackend : public AudioBackend {
public:
    QString name() const override { return QStringLiteral("none"); }
    int WaveInOpen(std::unique_ptr<WaveInDevice>& device, const WaveFormat& format) override;
    int WaveOutOpen(std::unique_ptr<WaveOutDevice>& device, const WaveFormat& format) override;
};
