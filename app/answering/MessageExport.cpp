// SPDX-License-Identifier: GPL-3.0-or-later
#include "MessageExport.h"

#include <SoundFile.h>

#include <QFile>
#include <QtEndian>

#include <Sndfile.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Makes stored GSM blocks readable by other programs in two stages. wav49 puts a RIFF header
// around the raw blocks in memory, which lets the sound library recognise them; toWav feeds that
// to the decoder and writes the resulting samples as 16-bit PCM. Each failing step of toWav leaves
// through the same helper, which stores the reason if the caller asked for one.
constexpr int BlockBytes = 65;
constexpr int BlockSamples = 320;

void put16(QByteArray& out, quint16 v)
{
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}

void put32(QByteArray& out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

} // namespace

QByteArray MessageExport::wav49(const QByteArray& gsm)
{
    // Integer division drops an incomplete last block: 200 bytes give 3 blocks, 195 data bytes and
    // 960 samples.
    const quint32 blocks = quint32(gsm.size() / BlockBytes);
    const quint32 dataBytes = blocks * BlockBytes;
    QByteArray out;
    out.append("RIFF");
    // The RIFF size leaves out its own 8-byte header and counts the WAVE tag, the three chunks and
    // the pad byte. For 3 blocks that is 4 + 28 + 12 + 203 + 1 = 248. A chunk added below must be
    // added here too.
    put32(out, 4 + (8 + 20) + (8 + 4) + (8 + dataBytes) + (dataBytes & 1));
    out.append("WAVE");
    out.append("fmt ");
    put32(out, 20);
    put16(out, 49);   // GSM 06.10
    put16(out, 1);    // mono
    put32(out, 8000); // samples per second
    // 8000 / 320 is 25 blocks a second, at 65 bytes each.
    put32(out, 1625); // bytes per second
    put16(out, BlockBytes);
    put16(out, 0); // bits per sample
    put16(out, 2); // extra bytes
    put16(out, BlockSamples);
    out.append("fact");
    put32(out, 4);
    put32(out, blocks * BlockSamples);
    out.append("data");
    put32(out, dataBytes);
    out.append(gsm.constData(), dataBytes);
    if (dataBytes & 1)
        out.append('\0');
    return out;
}

bool MessageExport::toWav(const QString& messagePath, const QString& wavPath, QString* error)
{
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    QFile in(messagePath);
    if (!in.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("Cannot read %1").arg(messagePath));
    const QByteArray gsm = in.readAll();
    std::vector<float> samples;
    // A message shorter than one block is not an error: decoding is skipped and a WAV file without
    // samples is written.
    if (gsm.size() >= BlockBytes) {
        QString why;
        const DecodedSound sound = SoundFile::decodeBytes(wav49(gsm), &why);
        if (!sound.isValid())
            return fail(QStringLiteral("Cannot decode %1: %2").arg(messagePath, why));
        samples = sound.samples;
    }

    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    const QByteArray name = QFile::encodeName(wavPath);
    SNDFILE* out = Sndfile().sf_open(name.constData(), SFM_WRITE, &info);
    if (!out)
        return fail(QStringLiteral("Cannot write %1: %2")
                        .arg(wavPath, QString::fromUtf8(Sndfile().sf_strerror(nullptr))));
    std::vector<short> pcm(samples.size());
    std::transform(samples.begin(), samples.end(), pcm.begin(),
                   [](float s) { return short(std::lround(std::clamp(s, -1.0f, 1.0f) * 32767.0f)); });
    const sf_count_t written = Sndfile().sf_write_short(out, pcm.data(), sf_count_t(pcm.size()));
    const bool ok = written == sf_count_t(pcm.size());
    // The close stands first in the condition so that it runs even after a short write and the
    // handle is released either way.
    if (Sndfile().sf_close(out) != 0 || !ok)
        return fail(QStringLiteral("Cannot write %1").arg(wavPath));
    return true;
}
