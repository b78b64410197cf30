// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AudioBackend.h"

class AudioBackendChoice;

#include <QString>

#include <memory>

// Capture from one back-end and output through another (a file in, the speakers out, say).
class SplitBackend : public AudioBackend {
public:
    SplitBackend(std::unique_ptr<AudioBackend> input, std::unique_ptr<AudioBackend> output)
        : m_input(std::move(input)), m_output(std::move(output))
    {}
    QString name() const override { return m_input->name() + QLatin1Char('+') + m_output->name(); }
    int WaveInOpen(std::unique_ptr<WaveInDevice>& device, const WaveFormat& format) override
    {
        return m_input->WaveInOpen(device, format);
    }
    int WaveOutOpen(std::unique_ptr<WaveOutDevice>& device, const WaveFormat& format) override
    {
        return m_output->WaveOutOpen(device, format);
    }
    // The input back-end's capture with the output back-end's playback.
    std::unique_ptr<ConversationAudio> openConversation() override;
    bool hasConversation() override { return m_input->hasConversation() && m_output->hasConversation(); }
    void setDeviceChoice(SoundDeviceChoice* devices) override
    {
        m_input->setDeviceChoice(devices);
        m_output->setDeviceChoice(devices);
    }
    uint32_t takeSystemError() override
    {
        const uint32_t in = m_input->takeSystemError();
        const uint32_t out = m_output->takeSystemError();
        return AudioBackend::takeSystemError() | in | out;
    }

private:
    std::unique_ptr<AudioBackend> m_input;
    std::unique_ptr<AudioBackend> m_output;
};

// Picks the program's back-end from the command line's --audio-in and --audio-out paths through
// the standard registry: "file" (paced in real time) on each side that names a path, otherwise
// the available back-end of highest priority (the sound server's devices when it has any, else
// none). Returns null with a message when the input file cannot be read. Needs the application
// object (the device list comes from Qt Multimedia).
// *missing, when given, says which sides fell back to no back-end at all ("no microphone",
// "no speakers", both, or empty; with why after a "; " where the sound-device module could not
// be loaded), so the caller need not ask the sound server again.
std::unique_ptr<AudioBackend> SelectAudioBackend(const QString& audioIn, const QString& audioOut,
                                                 QString* error = nullptr, QString* missing = nullptr);

// SelectAudioBackend, then makes the result the choice of both engines; false (and the choice
// unchanged) when the input file cannot be read.
bool ChooseAudioBackend(AudioBackendChoice& choice, const QString& audioIn, const QString& audioOut,
                        QString* error = nullptr, QString* missing = nullptr);
