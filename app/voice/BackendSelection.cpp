// SPDX-License-Identifier: GPL-3.0-or-later
#include "BackendSelection.h"

#include "AudioBackendChoice.h"
#include "AudioBackendRegistry.h"
#include "ConversationAudio.h"

#include <QtAudioModule.h>

#include <algorithm>

namespace {
// Capture from one stream pair, playback through another; the unused half of each idles.
class SplitConversation : public ConversationAudio {
public:
    SplitConversation(std::unique_ptr<ConversationAudio> input, std::unique_ptr<ConversationAudio> output)
        : m_input(std::move(input)), m_output(std::move(output))
    {}
    bool start(CaptureSink capture, PlaySource play) override
    {
        // This pair's playback half still asks for frames, so each is filled with 480 zeros;
        // otherwise it would play whatever the buffer held.
        if (!m_input->start(std::move(capture), [](int16_t* frame) { std::fill_n(frame, FrameSamples, 0); }))
            return false;
        if (m_output->start([](const int16_t*) {}, std::move(play)))
            return true;
        // The input pair is already running here, so it is stopped to leave nothing running after
        // a failed start.
        m_input->stop();
        return false;
    }
    void stop() override
    {
        m_input->stop();
        m_output->stop();
    }
    // Each pair reports capture plus playback, but only one half of each is in use, so half the
    // sum serves as an estimate: 40 ms and 60 ms give 50 ms.
    int latencyMs() const override { return (m_input->latencyMs() + m_output->latencyMs()) / 2; }

private:
    std::unique_ptr<ConversationAudio> m_input;
    std::unique_ptr<ConversationAudio> m_output;
};
} // namespace

std::unique_ptr<ConversationAudio> SplitBackend::openConversation()
{
    std::unique_ptr<ConversationAudio> input = m_input->openConversation();
    // Output is opened only once input has succeeded. If output then gives null, the input pair is
    // destroyed on return.
    std::unique_ptr<ConversationAudio> output = input ? m_output->openConversation() : nullptr;
    if (!output)
        return nullptr;
    return std::make_unique<SplitConversation>(std::move(input), std::move(output));
}

std::unique_ptr<AudioBackend> SelectAudioBackend(const QString& audioIn, const QString& audioOut,
                                                 QString* error, QString* missing)
{
    using Side = AudioBackendRegistry::Side;
    const AudioBackendRegistry registry = AudioBackendRegistry::standard();
    // An empty path becomes an empty name, which makes the registry choose by priority instead of
    // by name.
    const auto name = [](const QString& path) { return path.isEmpty() ? QString() : QStringLiteral("file"); };
    std::unique_ptr<AudioBackend> input = registry.make(Side::Input, name(audioIn), audioIn, error);
    if (!input)
        return nullptr;
    std::unique_ptr<AudioBackend> output = registry.make(Side::Output, name(audioOut), audioOut, error);
    if (!output)
        return nullptr;
    // The names must be read before input and output are moved from below.
    if (missing) {
        const bool noInput = input->name() == QLatin1String("none");
        const bool noOutput = output->name() == QLatin1String("none");
        *missing = noInput && noOutput ? QStringLiteral("no microphone, no speakers")
                   : noInput           ? QStringLiteral("no microphone")
                   : noOutput          ? QStringLiteral("no speakers")
                                       : QString();
        // Say why the devices were not even looked for (a module missing, or of another version).
        if (QString why; !missing->isEmpty() && !QtAudioModule::get(&why))
            *missing += QStringLiteral("; ") + why;
    }
    // One back-end can serve both sides, so the second is dropped. Two "file" back-ends must stay
    // separate, since each was made with only its own side's path.
    if (input->name() == output->name() && input->name() != QLatin1String("file"))
        return input; // both sides on the same devices
    return std::make_unique<SplitBackend>(std::move(input), std::move(output));
}

bool ChooseAudioBackend(AudioBackendChoice& choice, const QString& audioIn, const QString& audioOut,
                        QString* error, QString* missing)
{
    auto backend = SelectAudioBackend(audioIn, audioOut, error, missing);
    if (!backend)
        return false;
    // Until this call the new back-end has no device choice; choose() hands it the one kept in
    // choice.
    choice.choose(std::move(backend));
    return true;
}
