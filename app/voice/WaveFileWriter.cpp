// SPDX-License-Identifier: GPL-3.0-or-later
#include "WaveFileWriter.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {
// What a RIFF size field can count: the file stops growing there rather than lie.
constexpr uint64_t MaxDataBytes = 0xffffffffu - WaveFileWriter::HeaderBytes;

// Writes at a given offset, not at the file position, so header and data can be written in any
// order. A partial write moves all three values on and the loop carries on from there.
bool writeAll(int fd, const char* bytes, size_t size, off_t at)
{
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, bytes, size, at);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero counts as failure too, or the loop could spin without progress.
        if (n <= 0)
            return false;
        bytes += n;
        size -= size_t(n);
        at += n;
    }
    return true;
}
} // namespace

WaveFileWriter::~WaveFileWriter()
{
    close();
}

bool WaveFileWriter::open(const QString& path, int rate)
{
    close();
    m_fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (m_fd < 0)
        return false;
    m_rate = rate;
    m_dataBytes = 0;
    // A header counting no data goes out at once, so even a file with no samples is a complete WAV
    // file.
    if (!writeHeader()) {
        close();
        return false;
    }
    return true;
}

void WaveFileWriter::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    // Marks the file as closed, so a second close, such as the destructor's, does nothing and
    // append refuses.
    m_fd = -1;
}

bool WaveFileWriter::append(const int16_t* samples, size_t count)
{
    const size_t bytes = count * sizeof(int16_t);
    // Compared by subtraction, as m_dataBytes never passes the limit; adding the two could wrap
    // round.
    if (m_fd < 0 || bytes > MaxDataBytes - m_dataBytes)
        return false;
    // A short write leaves samples past the header's count: readers take only what it counts.
    bool written = true;
    if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) {
        written =
            writeAll(m_fd, reinterpret_cast<const char*>(samples), bytes, off_t(HeaderBytes + m_dataBytes));
    } else {
        char swapped[4096];
        for (size_t done = 0; done < count && written;) {
            // The buffer holds 2048 samples, so 5000 go out as 2048, 2048 and 904.
            const size_t n = std::min(count - done, sizeof(swapped) / sizeof(int16_t));
            qToLittleEndian<int16_t>(samples + done, qsizetype(n), swapped);
            written = writeAll(m_fd, swapped, n * sizeof(int16_t),
                               off_t(HeaderBytes + m_dataBytes + done * sizeof(int16_t)));
            done += n;
        }
    }
    if (!written)
        return false;
    // Counted only once all the data is written; after a failed write the next append starts at
    // the same offset and overwrites the remains.
    m_dataBytes += bytes;
    return writeHeader();
}

bool WaveFileWriter::writeHeader()
{
    unsigned char h[HeaderBytes];
    const auto u32 = [&h](size_t at, uint32_t v) { qToLittleEndian<quint32>(v, h + at); };
    const auto u16 = [&h](size_t at, uint16_t v) { qToLittleEndian<quint16>(v, h + at); };
    std::memcpy(h, "RIFF", 4);
    // RIFF leaves its own first 8 bytes out of the size: 100 samples are 200 bytes, giving 36 +
    // 200 = 236.
    u32(4, uint32_t(HeaderBytes - 8 + m_dataBytes));
    std::memcpy(h + 8, "WAVEfmt ", 8);
    u32(16, 16); // the format chunk's size
    u16(20, 1);  // PCM
    u16(22, 1);  // mono
    u32(24, uint32_t(m_rate));
    u32(28, uint32_t(m_rate) * 2); // bytes per second
    u16(32, 2);                    // bytes per sample frame
    u16(34, 16);                   // bits per sample
    std::memcpy(h + 36, "data", 4);
    u32(40, uint32_t(m_dataBytes));
    return writeAll(m_fd, reinterpret_cast<const char*>(h), HeaderBytes, 0);
}
