// SPDX-License-Identifier: GPL-3.0-or-later
#include "SoundFile.h"

#include <QFile>

#include <sndfile.h>

#include <algorithm>
#include <cstring>

namespace {

struct MemoryFile {
    const QByteArray* bytes;
    sf_count_t pos = 0;
};

sf_count_t memLength(void* user)
{
    return static_cast<MemoryFile*>(user)->bytes->size();
}

sf_count_t memSeek(sf_count_t offset, int whence, void* user)
{
    auto* m = static_cast<MemoryFile*>(user);
    sf_count_t base = 0;
    if (whence == SEEK_CUR)
        base = m->pos;
    else if (whence == SEEK_END)
        base = m->bytes->size();
    m->pos = std::clamp<sf_count_t>(base + offset, 0, m->bytes->size());
    return m->pos;
}

sf_count_t memRead(void* ptr, sf_count_t count, void* user)
{
    auto* m = static_cast<MemoryFile*>(user);
    const sf_count_t n = std::clamp<sf_count_t>(m->bytes->size() - m->pos, 0, count);
    std::memcpy(ptr, m->bytes->constData() + m->pos, size_t(n));
    m->pos += n;
    return n;
}

sf_count_t memWrite(const void*, sf_count_t, void*)
{
    return 0;
}

sf_count_t memTell(void* user)
{
    return static_cast<MemoryFile*>(user)->pos;
}

// Reads in blocks rather than trusting the header's frame count.
DecodedSound readAll(SNDFILE* file, const SF_INFO& info, QString* error)
{
    DecodedSound sound;
    if (info.channels <= 0 || info.channels > 8 || info.samplerate <= 0 || info.samplerate > 384000) {
        if (error)
            *error = QStringLiteral("unsupported sound format");
        sf_close(file);
        return sound;
    }
    sound.sampleRate = info.samplerate;
    sound.channels = info.channels;
    constexpr sf_count_t Block = 4096;
    std::vector<float> block(size_t(Block * info.channels));
    qint64 frames = 0;
    while (frames < SoundFile::MaxFrames) {
        const sf_count_t want = std::min<sf_count_t>(Block, SoundFile::MaxFrames - frames);
        const sf_count_t got = sf_readf_float(file, block.data(), want);
        if (got <= 0)
            break;
        sound.samples.insert(sound.samples.end(), block.begin(), block.begin() + got * info.channels);
        frames += got;
    }
    sf_close(file);
    if (sound.samples.empty() && error)
        *error = QStringLiteral("no sound data");
    return sound;
}

} // namespace

namespace SoundFile {

DecodedSound decode(const QString& path, QString* error)
{
    if (path.startsWith(QLatin1Char(':'))) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) {
            if (error)
                *error = f.errorString();
            return {};
        }
        return decodeBytes(f.readAll(), error);
    }
    SF_INFO info{};
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!file) {
        if (error)
            *error = QString::fromUtf8(sf_strerror(nullptr));
        return {};
    }
    return readAll(file, info, error);
}

DecodedSound decodeBytes(const QByteArray& bytes, QString* error)
{
    SF_VIRTUAL_IO io{memLength, memSeek, memRead, memWrite, memTell};
    MemoryFile mem{&bytes};
    SF_INFO info{};
    SNDFILE* file = sf_open_virtual(&io, SFM_READ, &info, &mem);
    if (!file) {
        if (error)
            *error = QString::fromUtf8(sf_strerror(nullptr));
        return {};
    }
    return readAll(file, info, error);
}

} // namespace SoundFile
