// SPDX-License-Identifier: GPL-3.0-or-later
#include "AudioBackendRegistry.h"

#include "FileBackend.h"
#include "NullBackend.h"
#include "QtAudioBackend.h"

#include <QtAudioModule.h>

#include <algorithm>

// Builds the table of back-ends and picks one entry from it for a side. Each entry carries two
// functions: available, asked only when the caller gives no name, and make, which creates the
// back-end. A name goes straight to its entry without asking available, which is how "file" can be
// had although it always answers no.
AudioBackendRegistry AudioBackendRegistry::standard()
{
    using Side = AudioBackendRegistry::Side;
    AudioBackendRegistry registry;
    registry.add({QStringLiteral("qt"), 100,
                  [](Side side) {
                      const QtAudioModule* devices = QtAudioModule::get();
                      // The sides are judged apart: with speakers but no microphone, output gets
                      // "qt" while input falls through to "none".
                      return devices && (side == Side::Input ? devices->hasInput() : devices->hasOutput());
                  },
                  [](Side, const QString&, QString* error) -> std::unique_ptr<AudioBackend> {
                      const QtAudioModule* devices = QtAudioModule::get(error);
                      return devices ? std::make_unique<QtAudioBackend>(*devices) : nullptr;
                  }});
    registry.add(
        {QStringLiteral("file"), 50, [](Side) { return false; },
         [](Side side, const QString& path, QString* error) -> std::unique_ptr<AudioBackend> {
             if (side == Side::Output)
                 return std::make_unique<FileBackend>(QString(), path, FileBackend::Pacing::RealTime);
             auto file = std::make_unique<FileBackend>(path, QString(), FileBackend::Pacing::RealTime);
             // Loading here makes an unreadable input file fail now, with its message, rather than
             // when a device is opened.
             if (!file->load(error))
                 return nullptr;
             return file;
         }});
    registry.add({QStringLiteral("none"), 0, [](Side) { return true; },
                  [](Side, const QString&, QString*) -> std::unique_ptr<AudioBackend> {
                      return std::make_unique<NullBackend>();
                  }});
    return registry;
}

void AudioBackendRegistry::add(Entry entry)
{
    m_entries.push_back(std::move(entry));
}

std::unique_ptr<AudioBackend> AudioBackendRegistry::make(Side side, const QString& name,
                                                         const QString& argument, QString* error) const
{
    const Entry* chosen = nullptr;
    if (!name.isEmpty()) {
        const auto it =
            std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.name == name; });
        if (it == m_entries.end()) {
            if (error)
                *error = QStringLiteral("no audio back-end called %1").arg(name);
            return nullptr;
        }
        chosen = &*it;
    } else {
        for (const Entry& e : m_entries) {
            // Priority is compared first, so an entry that cannot win is not asked. Once "qt"
            // (100) is chosen, "file" (50) and "none" (0) are skipped; without it, "file" declines
            // and "none" is taken.
            if ((!chosen || e.priority > chosen->priority) && e.available && e.available(side))
                chosen = &e;
        }
        if (!chosen) {
            if (error)
                *error = QStringLiteral("no audio back-end is available");
            return nullptr;
        }
    }
    return chosen->make(side, argument, error);
}
