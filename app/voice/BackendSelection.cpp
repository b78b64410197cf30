// SPDX-License-Identifier: GPL-3.0-or-later
#include "BackendSelection.h"

#include "FileBackend.h"
#include "NullBackend.h"
#include "QtAudioBackend.h"

std::unique_ptr<AudioBackend> SelectAudioBackend(const QString& audioIn, const QString& audioOut,
                                                 QString* error)
{
    std::unique_ptr<AudioBackend> input;
    if (!audioIn.isEmpty()) {
        auto file = std::make_unique<FileBackend>(audioIn, QString(), FileBackend::Pacing::RealTime);
        if (!file->load(error))
            return nullptr;
        input = std::move(file);
    } else if (QtAudioBackend::hasInput()) {
        input = std::make_unique<QtAudioBackend>();
    } else {
        input = std::make_unique<NullBackend>();
    }

    std::unique_ptr<AudioBackend> output;
    if (!audioOut.isEmpty())
        output = std::make_unique<FileBackend>(QString(), audioOut, FileBackend::Pacing::RealTime);
    else if (QtAudioBackend::hasOutput())
        output = std::make_unique<QtAudioBackend>();
    else
        output = std::make_unique<NullBackend>();

    if (input->name() == output->name() && input->name() != QLatin1String("file"))
        return input; // both sides on the same devices
    return std::make_unique<SplitBackend>(std::move(input), std::move(output));
}

bool InstallAudioBackend(const QString& audioIn, const QString& audioOut, QString* error)
{
    auto backend = SelectAudioBackend(audioIn, audioOut, error);
    if (!backend)
        return false;
    AudioBackend::install(std::move(backend));
    return true;
}
