// SPDX-License-Identifier: GPL-3.0-or-later
// Export of a stored message (raw WAV49 GSM blocks) as a PCM WAV file: whatever the bytes and
// however long the message, the file holds exactly the samples of the message's whole blocks,
// decoded as the player decodes them. The first two bytes pick the message's length (up to
// 16383 blocks, 17 minutes, and a part block), the rest is repeated to fill it.
#include "FuzzInput.h"

#include <GsmCodec.h>
#include <MessageExport.h>

#include <QFile>
#include <QTemporaryDir>

#include <Sndfile.h>

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    const qsizetype blocks = qsizetype(data[0]) << 6 | data[1] >> 2;
    const qsizetype tail = qsizetype(data[1] & 3) * 21;
    const QByteArray body = fuzz::bytes(data + 2, size - 2);
    QByteArray message;
    message.reserve(blocks * 65 + tail);
    while (message.size() < blocks * 65 + tail)
        message += body;
    message.truncate(blocks * 65 + tail);

    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("Msg1.gsm"));
    const QString out = dir.filePath(QStringLiteral("out.wav"));
    {
        QFile f(in);
        if (!f.open(QIODevice::WriteOnly))
            return 0;
        f.write(message);
    }
    QString error;
    fuzz::check(MessageExport::toWav(in, out, &error), "a readable message exports");

    GsmDecoder decoder;
    std::vector<int16_t> expected;
    decoder.decode(reinterpret_cast<const uint8_t*>(message.constData()), size_t(message.size()), expected);
    fuzz::check(expected.size() == size_t(blocks) * 320, "320 samples for each whole block");

    SF_INFO info{};
    SNDFILE* file = Sndfile().sf_open(QFile::encodeName(out).constData(), SFM_READ, &info);
    fuzz::check(file != nullptr, "the export opens as a sound file");
    fuzz::check(info.samplerate == 8000 && info.channels == 1, "8 kHz mono");
    fuzz::check(info.frames == sf_count_t(expected.size()), "the export has every sample, no more");
    std::vector<float> got(expected.size() + 1);
    const sf_count_t read = Sndfile().sf_readf_float(file, got.data(), sf_count_t(got.size()));
    Sndfile().sf_close(file);
    fuzz::check(read == sf_count_t(expected.size()), "every sample reads back");
    for (size_t i = 0; i < expected.size(); ++i)
        fuzz::check(std::lround(got[i] * 32768.0f) == expected[i], "the export is the decoded message");
    return 0;
}
