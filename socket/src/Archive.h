// SPDX-License-Identifier: GPL-3.0-or-later
// The socket file and the record archive of blocking connections. A storing archive collects
// bytes in its buffer and hands them to the socket when full or flushed; a loading archive
// reads from the socket into its buffer as needed. Texts are encoded as a length prefix of 1,
// 3 or 7 bytes followed by the 8-bit characters:
//   length < 255:           one byte
//   length 255..65533:      0xFF, then the length as 16 bits little-endian
//   length 65534 or more:   0xFF, 0xFFFF, then the length as 32 bits little-endian
#pragma once

#include <QByteArray>

#include <cstdint>
#include <vector>

namespace wirelet {

class BlockingSocket;

// Reads and writes through a blocking socket (not owned).
class SocketFile {
public:
    explicit SocketFile(BlockingSocket& socket) : m_socket(socket) {}
    // At least one byte (waiting for it), 0 at the peer's close, -1 on failure.
    int Read(char* data, int length);
    // Every byte, waiting as needed; false on failure.
    bool Write(const char* data, int length);

private:
    BlockingSocket& m_socket;
};

class Archive {
public:
    enum class Mode { Load, Store };
    enum class ReadResult { Ok, Closed, TooLong };
    static constexpr int BufferSize = 8192;
    // No record the peer announces may make us hold more than this; the stream cannot be
    // resynchronised after such a record, so the connection is given up.
    static constexpr uint32_t MaxTextLength = 16u * 1024 * 1024;

    Archive(SocketFile& file, Mode mode) : m_file(file), m_mode(mode), m_buffer(BufferSize) {}

    // Storing
    bool WriteString(const QByteArray& text);
    bool Flush();

    // Loading
    ReadResult ReadString(QByteArray* text);
    bool IsBufferEmpty() const { return m_cur == m_end; }

    // Writes the prefix of a text of this length, as it goes on the wire; returns its size.
    static int lengthPrefix(uint32_t length, char (&out)[7]);

private:
    bool write(const char* data, int length);
    bool read(char* data, int length);

    SocketFile& m_file;
    Mode m_mode;
    std::vector<char> m_buffer;
    int m_cur = 0; // loading: next unread byte; storing: bytes held
    int m_end = 0; // loading: end of the bytes read
};

} // namespace wirelet
