// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtAudioModule.h>

// A conversation's capture and playback through Qt Multimedia, on the input and output with these
// ids (empty: the defaults), at 48 kHz where the devices take it.
DeviceResult openQtDuplex(const QByteArray& inputId, const QByteArray& outputId, DuplexSink& sink,
                          DuplexDevice** device);
