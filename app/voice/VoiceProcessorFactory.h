// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PassThroughProcessor.h"
#include "VoiceProcessor.h"

#include <QString>

#include <memory>

class SettingsStore;

// The conversation's processing as the settings say: [Voice] EchoCancel and NoiseSuppress, both
// on unless set to 0. Both off gives a processor that leaves the audio as it is.
namespace VoiceProcessing {
inline const QString Section = QStringLiteral("Voice");
inline const QString EchoCancelKey = QStringLiteral("EchoCancel");
inline const QString NoiseSuppressKey = QStringLiteral("NoiseSuppress");
} // namespace VoiceProcessing

// echoDelayMs: from handing a frame to the output device (farEnd) to capturing its echo
// (nearEnd): the output's queue, plus the capture buffer; 0 when not known (then estimated).
std::unique_ptr<VoiceProcessor> makeVoiceProcessor(const SettingsStore& settings, int echoDelayMs = 0);
