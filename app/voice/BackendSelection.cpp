// SPDX-License-Identifier: GPL-3.0-or-later
#include "BackendSelection.h"

#include "AudioBackendChoice.h"
#include "AudioBackendRegistry.h"

#include <QtAudioModule.h>

std::unique_ptr<AudioBackend> SelectAudioBackend(const QString& audioIn, const QString& audioOut,
                                                 QString* error, QString* missing)
{
    using Side = AudioBackendRegistry::Side;
    const AudioBackendRegistry registry = AudioBackendRegistry::standard();
    const auto name = [](const QString& path) { return path.isEmpty() ? QString() : QStringLiteral("file"); };
    std::unique_ptr<AudioBackend> input = registry.make(Side::Input, name(audioIn), audioIn, error);
    if (!input)
        return nullptr;
    std::unique_ptr<AudioBackend> output = registry.make(Side::Output, name(audioOut), audioOut, error);
    if (!output)
        return nullptr;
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
    choice.choose(std::move(backend));
    return true;
}
