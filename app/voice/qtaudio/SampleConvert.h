// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAudioFormat>
#include <QByteArray>

#include <vector>

// Device frames to mono floats (channels averaged).
void toMono(const QAudioFormat& f, const char* bytes, qsizetype size, std::vector<float>& out);
// Mono floats to device frames (each channel the same).
void fromMono(const QAudioFormat& f, const std::vector<float>& in, QByteArray& out);
