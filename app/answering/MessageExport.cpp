// SPDX-License-Identifier: GPL-3.0-or-later
#include "MessageExport.h"

#include <GsmCodec.h>

#include <QFile>
#include <QtEndian>

#include <Sndfile.h>

#include <vector>

namespace {

// Turns stored GSM bytes into WAV along two separate routes. wav49 wraps the bytes undecoded in a
// hand-built header, all in memory, while toWav decodes them and has libsndfile write 16-bit PCM
// to disk. Both rest on a block of 65 bytes that holds 320 samples. The put helpers append header
// numbers in little-endian order, as RIFF requires.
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
    // The division drops a trailing part block: 200 bytes give 3 blocks and 195 data bytes.
    const quint32 blocks = quint32(gsm.size() / BlockBytes);
    const quint32 dataBytes = blocks * BlockBytes;
    QByteArray out;
    out.append("RIFF");
    // Counts all that follows this field, pad byte included. One block gives 4 + 28 + 12 + 73 + 1
    // = 118.
    put32(out, 4 + (8 + 20) + (8 + 4) + (8 + dataBytes) + (dataBytes & 1));
    out.append("WAVE");
    out.append("fmt ");
    put32(out, 20);
    put16(out, 49);   // GSM 06.10
    put16(out, 1);    // mono
    put32(out, 8000); // samples per second
    // 8000 / 320 = 25 blocks a second, 65 bytes each.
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
    // RIFF chunks start on even offsets. The pad byte is left out of the data chunk's own size.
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

    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    const QByteArray name = QFile::encodeName(wavPath);
    SNDFILE* out = Sndfile().sf_open(name.constData(), SFM_WRITE, &info);
    if (!out)
        return fail(QStringLiteral("Cannot write %1: %2")
                        .arg(wavPath, QString::fromUtf8(Sndfile().sf_strerror(nullptr))));
    // Our own file, decoded block by block as it is read: its whole length is exported, with
    // exactly 320 samples for each whole block (a trailing part block is not sound).
    GsmDecoder decoder;
    std::vector<int16_t> pcm;
    bool ok = true;
    while (ok && !in.atEnd()) {
        // A multiple of the block size, so full reads do not split a block.
        const QByteArray chunk = in.read(qint64(BlockBytes) * 1000);
        if (chunk.isEmpty())
            break;
        pcm.clear();
        decoder.decode(reinterpret_cast<const uint8_t*>(chunk.constData()), size_t(chunk.size()), pcm);
        ok = Sndfile().sf_write_short(out, pcm.data(), sf_count_t(pcm.size())) == sf_count_t(pcm.size());
    }
    // sf_close stands first so that the handle is closed even after a failed write.
    if (Sndfile().sf_close(out) != 0 || !ok)
        return fail(QStringLiteral("Cannot write %1").arg(wavPath));
    return true;
}
