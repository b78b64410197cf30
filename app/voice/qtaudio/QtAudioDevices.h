// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtAudioModule.h>

#include <QAudioDevice>

// The user's sound server through Qt Multimedia: its input and output devices. Capture
// asks for 8 kHz 8-bit mono and converts when the device wants another format; output takes
// 16-bit 8 kHz mono and converts likewise when the device wants another.
bool hasQtAudioInput();
bool hasQtAudioOutput();
QList<SoundDeviceInfo> qtAudioInputs();
QList<SoundDeviceInfo> qtAudioOutputs();
// The input or output with this id, the default for an empty one, null for an id the server does
// not list.
QAudioDevice qtAudioInput(const QByteArray& id);
QAudioDevice qtAudioOutput(const QByteArray& id);
DeviceResult openQtCapture(const QByteArray& id, CaptureSink& sink, CaptureDevice** device);
DeviceResult openQtPlayback(const QByteArray& id, PlaybackSink& sink, PlaybackDevice** device);
DeviceWatch* watchQtAudioDevices(std::function<void()> changed);
