// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AudioBackend.h"

#include <functional>
#include <memory>

// A back-end chosen when a device is first opened: looking for devices loads the sound module
// (Qt Multimedia and the sound server's client libraries), which a start that makes no sound
// need not hold in memory. choose runs once, from the first open or from resolve().
class DeferredBackend : public AudioBackend {
public:
    explicit DeferredBackend(std::function<std::unique_ptr<AudioBackend>()> choose)
        : m_choose(std::move(choose))
    {}

    QString name() const override;
    int WaveInOpen(std::unique_ptr<WaveInDevice>& device, const WaveFormat& format) override;
    int WaveOutOpen(std::unique_ptr<WaveOutDevice>& device, const WaveFormat& format) override;
    std::unique_ptr<ConversationAudio> openConversation() override;
    bool hasConversation() override;
    // Kept for the back-end once it is chosen (and handed on at once when it is).
    void setDeviceChoice(SoundDeviceChoice* devices) override;

    // The chosen back-end, choosing it now if that has not happened yet.
    AudioBackend& resolve();

private:
    std::function<std::unique_ptr<AudioBackend>()> m_choose;
    std::unique_ptr<AudioBackend> m_chosen;
    SoundDeviceChoice* m_devices = nullptr;
};
