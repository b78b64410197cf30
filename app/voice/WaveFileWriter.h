// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>

// A 16-bit mono PCM WAV file written as it grows. After every append the file is whole: the
// samples go in first and then the header that counts them, so a reader at any moment sees a
// header that holds no more than the samples present (two system calls per append).
class WaveFileWriter {
public:
    WaveFileWriter() = default;
    ~WaveFileWriter();
    WaveFileWriter(const WaveFileWriter&) = delete;
    WaveFileWriter& operator=(const WaveFileWriter&) = delete;

    // Creates (or empties) the file with a header of no samples; false when it cannot.
    bool open(const QString& path, int rate);
    bool isOpen() const { return m_fd >= 0; }
    // False when the file could not take them (a full disk): the header then counts only those
    // that went in before.
    bool append(const int16_t* samples, size_t count);
    void close();

    static constexpr size_t HeaderBytes = 44;

private:
    bool writeHeader();

    int m_fd = -1;
    int m_rate = 0;
    uint64_t m_dataBytes = 0;
};
