// SPDX-License-Identifier: GPL-3.0-or-later
#include "VoiceProcessorFactory.h"

#include "EchoCanceller.h"

#include <SettingsStore.h>

// Reads both switches, each on by default, and picks the pass-through only when both are off; with
// either on, one EchoCanceller gets both switches and the delay.
std::unique_ptr<VoiceProcessor> makeVoiceProcessor(const SettingsStore& settings, int echoDelayMs)
{
    using namespace VoiceProcessing;
    const auto on = [&settings](const QString& key) {
        return SettingsStore::isOn(settings.GetSetting(Section, key, QStringLiteral("1")));
    };
    const bool echo = on(EchoCancelKey), noise = on(NoiseSuppressKey);
    if (!echo && !noise)
        return std::make_unique<PassThroughProcessor>();
    return std::make_unique<EchoCanceller>(echo, noise, echoDelayMs);
}
