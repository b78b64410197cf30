// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

// The values of the call state that an audio engine and its voice receiver read and write:
// references into whoever keeps them (the session's call state), so the engine knows nothing of
// the call logic. An engine made without them keeps its own.
struct AudioCounters {
    bool& TransmitGate;         // slices of talk mode go on the wire only while set
    int16_t& CurrentLevel;      // level of the last captured slice
    int32_t& ChunksWaiting;     // chunks filed and not yet played
    int32_t& PendingVoiceBytes; // received bytes short of a whole chunk
    int32_t& BytesOut;          // compressed bytes produced (message mode's panel)
    int32_t& BytesIn;           // bytes the peer acknowledged (message mode's panel)
};
