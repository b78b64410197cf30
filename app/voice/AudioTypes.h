// SPDX-License-Identifier: GPL-3.0-or-later
// The records the audio engine shares with its back-ends: the wave format, the device buffer
// header, the conversion job, and the result codes every audio call returns.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <vector>

// The standard wave format header; the extra bytes' size is Extra.size().
struct WaveFormat {
    uint16_t FormatTag = 0;
    uint16_t Channels = 0;
    uint32_t SamplesPerSec = 0;
    uint32_t AvgBytesPerSec = 0;
    uint16_t BlockAlign = 0;
    uint16_t BitsPerSample = 0;
    QByteArray Extra;

    bool operator==(const WaveFormat&) const = default;
};

// One device buffer. The engine owns it; a device holds a pointer to it only between queueing it
// and marking it done (or being reset or closed).
struct WaveHeader {
    static constexpr uint32_t Done = 1;
    static constexpr uint32_t Prepared = 2;
    static constexpr uint32_t InQueue = 16;

    std::vector<uint8_t> Data; // the data block, zero-filled when allocated
    int32_t BufferLength = 0;
    int32_t BytesRecorded = 0;
    intptr_t User = 0;
    uint32_t Flags = 0;

    void allocate(int32_t length)
    {
        Data.assign(size_t(length > 0 ? length : 0), 0);
        BufferLength = int32_t(Data.size());
        BytesRecorded = 0;
        Flags = 0;
    }
    void release()
    {
        Data.clear();
        Data.shrink_to_fit();
        BufferLength = 0;
    }
};

// One conversion job of a conversion stream. Source and Dest point into blocks the engine owns.
struct StreamHeader {
    static constexpr uint32_t Done = 0x10000;
    static constexpr uint32_t Prepared = 0x20000;
    static constexpr uint32_t InQueue = 0x100000;

    uint32_t Size = 88;
    uint32_t Status = 0;
    intptr_t User = 0;
    const uint8_t* Source = nullptr;
    int32_t SourceLength = 0;
    int32_t SourceUsed = 0;
    intptr_t SourceUser = 0;
    uint8_t* Dest = nullptr;
    int32_t DestLength = 0;
    int32_t DestUsed = 0;
    intptr_t DestUser = 0;
};

// Result codes of the audio calls, numbered as the classic multimedia and compression-manager
// errors, because the engine's error boxes show these numbers and their texts.
namespace AudioError {
constexpr int NoError = 0;
constexpr int Unspecified = 1;
constexpr int BadDeviceId = 2;
constexpr int NotEnabled = 3;
constexpr int Allocated = 4;
constexpr int InvalidHandle = 5;
constexpr int NoDriver = 6;
constexpr int NoMemory = 7;
constexpr int NotSupported = 8;
constexpr int BadErrorNumber = 9;
constexpr int InvalidFlag = 10;
constexpr int InvalidParameter = 11;
constexpr int BadFormat = 32;
constexpr int StillPlaying = 33;
constexpr int Unprepared = 34;
constexpr int Sync = 35;
constexpr int NotPossible = 512;
constexpr int Busy = 513;
constexpr int StreamUnprepared = 514;
constexpr int Cancelled = 515;
} // namespace AudioError
