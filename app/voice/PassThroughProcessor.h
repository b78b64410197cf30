// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "VoiceProcessor.h"

// Leaves the captured audio as it is: no echo cancellation, no noise suppression.
class PassThroughProcessor : public VoiceProcessor {
public:
    void farEnd(const int16_t*) override {}
    void nearEnd(int16_t*) override {}
};
