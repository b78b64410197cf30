// SPDX-License-Identifier: GPL-3.0-or-later
// The two program-wide audio engines, each created on first use and kept for the whole run.
#pragma once

#include "WaveStream.h"

class WireletControl;

// The talk window's engine (talk mode once the talk window loads).
WaveStream& VoiceEngine();
// The answering machine's engine (message mode); the main window gives it
// InitACMCodec(49, 0.2) at start-up.
WaveStream& MessageEngine();

// Wires the engines to the main window's sockets: VoiceEngine's slices go to Sock5 (the voice
// channel) and MessageEngine's to Sock4 (the message channel) through SendBuffer, and every
// arrival on Sock5 goes to the voice receiver. Either socket may be null (no component): its
// side then drops what it would have sent or received. Call once, after the sockets exist.
void ConnectAudioEngines(WireletControl* Sock4, WireletControl* Sock5);
