// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AudioBackend.h"

struct QtAudioModule;

// The sound server's devices ("qt"): the engine's devices over the capture and playback devices
// of the sound-device module, which knows nothing of the engine; the ones the device choice
// names, else the defaults.
class QtAudioBackend : public AudioBackend {
public:
    explicit QtAudioBackend(const QtAudioModule& devices) : m_devices(devices) {}

    QString name() const override { return QStringLiteral("qt"); }
    int WaveInOpen(std::unique_ptr<WaveInDevice>& device, const WaveFormat& format) override;
    int WaveOutOpen(std::unique_ptr<WaveOutDevice>& device, const WaveFormat& format) override;
    // The conversation on the chosen input and output together; there is one when the server
    // has both.
    std::unique_ptr<ConversationAudio> openConversation() override;
    bool hasConversation() override;
    void setDeviceChoice(SoundDeviceChoice* devices) override { m_choice = devices; }

private:
    const QtAudioModule& m_devices;
    SoundDeviceChoice* m_choice = nullptr;
};
