// SPDX-License-Identifier: GPL-3.0-or-later
// The two program-wide audio engines, each created on first use and kept for the whole run.
#pragma once

#include "WaveStream.h"

// The talk window's engine (talk mode once the talk window loads).
WaveStream& VoiceEngine();
// The answering machine's engine (message mode); the main window gives it
// InitACMCodec(49, 0.2) at start-up.
WaveStream& MessageEngine();
