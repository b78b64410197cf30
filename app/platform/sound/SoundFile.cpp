// SPDX-License-Identifier: GPL-3.0-or-later
#include "SoundFile.h"

#include <QFile>

#include <Sndfile.h>
#include <samplerate.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// Decodes a sound file or a block of bytes into mono float samples at SoundFile::Rate. decode()
// hands an ordinary path straight to libsndfile and the content of a Qt resource to decodeBytes(),
// which lets libsndfile read from memory through the mem callbacks. Both end in readAll(), which
// mixes, converts and limits the samples and takes over the open handle: each of its returns
// closes it.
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
    // Clamping keeps pos between 0 and the size, so memRead never works from a negative remainder.
    // With 100 bytes, a seek to 120 lands on 100 and the next read gives 0 bytes.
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
    // The callback table has a place for a writer, but the file is opened with SFM_READ; 0 says
    // that nothing was written.
    return 0;
}

sf_count_t memTell(void* user)
{
    return static_cast<MemoryFile*>(user)->pos;
}

// Reads in blocks rather than trusting the header's frame count; each block is mixed down to
// mono and converted to the program's rate before the next is read.
DecodedSound readAll(SNDFILE* file, const SF_INFO& info, QString* error)
{
    DecodedSound sound;
    const auto fail = [&](const char* why) {
        if (error)
            *error = QLatin1String(why);
        Sndfile().sf_close(file);
        return DecodedSound();
    };
    if (info.channels <= 0 || info.channels > 8 || info.samplerate <= 0 || info.samplerate > 384000)
        return fail("unsupported sound format");
    const double ratio = double(SoundFile::Rate) / info.samplerate;
    int srcError = 0;
    // A file already at 8000 Hz has ratio 1.0 and needs no converter, so src stays null and its
    // blocks are appended as they are. At 16000 Hz the ratio is 0.5.
    const std::unique_ptr<SRC_STATE, decltype(&src_delete)> src(
        ratio == 1.0 ? nullptr : src_new(SRC_SINC_FASTEST, 1, &srcError), &src_delete);
    if (ratio != 1.0 && !src)
        return fail("cannot convert the sample rate");
    sound.sampleRate = SoundFile::Rate;
    sound.channels = 1;
    constexpr sf_count_t Block = 4096;
    std::vector<float> block(size_t(Block * info.channels));
    std::vector<float> mono(static_cast<size_t>(Block));
    std::vector<float> converted(static_cast<size_t>(Block));
    const auto room = [&] { return SoundFile::MaxSamples - qint64(sound.samples.size()); };
    const auto append = [&](const float* data, qint64 n) {
        // The last block is cut to the room left, so samples never grows past MaxSamples; a longer
        // sound comes back shortened, without an error.
        n = std::min(n, room());
        sound.samples.insert(sound.samples.end(), data, data + n);
    };
    bool end = false;
    while (!end && room() > 0) {
        const sf_count_t got = Sndfile().sf_readf_float(file, block.data(), Block);
        // A short block does not end the loop, only a read of nothing. That last pass, with frames
        // 0, tells the converter that the input is over and collects its tail.
        end = got <= 0;
        const sf_count_t frames = std::max<sf_count_t>(got, 0);
        for (sf_count_t f = 0; f < frames; ++f) {
            float sum = 0;
            for (int c = 0; c < info.channels; ++c)
                sum += block[size_t(f * info.channels + c)];
            mono[size_t(f)] = sum / float(info.channels);
        }
        if (!src) {
            append(mono.data(), frames);
            continue;
        }
        SRC_DATA data{};
        data.data_in = mono.data();
        data.input_frames = long(frames);
        data.end_of_input = end ? 1 : 0;
        data.src_ratio = ratio;
        // The converter may hold input back; drain what it gives until it has taken the block.
        do {
            // Raising the rate takes several passes: at 4000 Hz, 4096 input frames become about
            // 8192 samples, twice what converted holds.
            data.data_out = converted.data();
            data.output_frames = long(converted.size());
            if (src_process(src.get(), &data) != 0)
                return fail("cannot convert the sample rate");
            append(converted.data(), data.output_frames_gen);
            data.data_in += data.input_frames_used;
            data.input_frames -= data.input_frames_used;
        } while ((data.input_frames > 0 || (end && data.output_frames_gen > 0)) && room() > 0);
    }
    Sndfile().sf_close(file);
    if (sound.samples.empty() && error)
        *error = QStringLiteral("no sound data");
    return sound;
}

} // namespace

namespace SoundFile {

DecodedSound decode(const QString& path, QString* error)
{
    // A leading colon marks a Qt resource, which libsndfile cannot open by name, so it gets the
    // bytes instead.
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
    SNDFILE* file = Sndfile().sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!file) {
        if (error)
            *error = QString::fromUtf8(Sndfile().sf_strerror(nullptr));
        return {};
    }
    return readAll(file, info, error);
}

DecodedSound decodeBytes(const QByteArray& bytes, QString* error)
{
    SF_VIRTUAL_IO io{memLength, memSeek, memRead, memWrite, memTell};
    MemoryFile mem{&bytes};
    SF_INFO info{};
    // io and mem live in this call and bytes belongs to the caller; that suffices because
    // readAll() closes the file before this function returns.
    SNDFILE* file = Sndfile().sf_open_virtual(&io, SFM_READ, &info, &mem);
    if (!file) {
        if (error)
            *error = QString::fromUtf8(Sndfile().sf_strerror(nullptr));
        return {};
    }
    return readAll(file, info, error);
}

} // namespace SoundFile
