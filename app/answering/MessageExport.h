// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

// A stored message (raw WAV49 GSM 06.10 bytes, 65-byte blocks) as a file other programs open.
namespace MessageExport {

// The bytes as a WAV file of format tag 49: the whole blocks only, with their sample count.
QByteArray wav49(const QByteArray& gsm);

// Decodes the whole message file and writes it as a 16-bit 8 kHz mono PCM WAV file, 320 samples
// for each whole block, however long it is. False with a reason when either file fails.
bool toWav(const QString& messagePath, const QString& wavPath, QString* error = nullptr);

} // namespace MessageExport
