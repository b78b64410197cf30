// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtAudioModule.h>

// The user's sound server through Qt Multimedia: the default input and output devices. Capture
// asks for 8 kHz 8-bit mono and converts when the device wants another format; output takes
// 16-bit 8 kHz mono and converts likewise when the device wants another.
bool hasQtAudioInput();
bool hasQtAudioOutput();
DeviceResult openQtCapture(CaptureSink& sink, CaptureDevice** device);
DeviceResult openQtPlayback(PlaybackSink& sink, PlaybackDevice** device);
