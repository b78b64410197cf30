// SPDX-License-Identifier: GPL-3.0-or-later
#include "Engines.h"

WaveStream& VoiceEngine()
{
    static auto* engine = new WaveStream; // lives for the whole process
    return *engine;
}

WaveStream& MessageEngine()
{
    static auto* engine = new WaveStream; // lives for the whole process
    return *engine;
}
