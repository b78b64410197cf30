// SPDX-License-Identifier: GPL-3.0-or-later
#include "Archive.h"

#include "BlockingSocket.h"

#include <algorithm>
#include <cstring>

namespace wirelet {

// Carries length-prefixed texts over a blocking socket through one fixed buffer. Storing copies
// prefix and characters into the buffer, which goes out when it is full and more bytes follow, or
// on Flush, so a writer must end with Flush. Loading refills the buffer when it runs dry and
// decodes the prefix before taking the characters.
int SocketFile::Read(char* data, int length)
{
    return m_socket.Receive(data, length);
}

bool SocketFile::Write(const char* data, int length)
{
    return m_socket.Send(data, length) == length;
}

// A length of 300 (0x012C) becomes FF 2C 01, and 70000 (0x11170) becomes FF FF FF 70 11 01 00.
int Archive::lengthPrefix(uint32_t length, char (&out)[7])
{
    if (length < 0xFF) {
        out[0] = char(length);
        return 1;
    }
    out[0] = char(0xFF);
    // 0xFFFF is excluded because the reader takes it as the mark of a 32-bit length; 0xFFFE also
    // uses the long form.
    if (length < 0xFFFE) {
        out[1] = char(length & 0xFF);
        out[2] = char(length >> 8);
        return 3;
    }
    out[1] = out[2] = char(0xFF);
    for (int i = 0; i < 4; ++i)
        out[3 + i] = char((length >> (8 * i)) & 0xFF);
    return 7;
}

bool Archive::write(const char* data, int length)
{
    while (length > 0) {
        // Flushing waits until another byte needs room, so an exactly full buffer stays unsent
        // until the next write or Flush.
        if (m_cur == BufferSize && !Flush())
            return false;
        const int n = std::min(length, BufferSize - m_cur);
        std::memcpy(m_buffer.data() + m_cur, data, size_t(n));
        m_cur += n;
        data += n;
        length -= n;
    }
    return true;
}

bool Archive::WriteString(const QByteArray& text)
{
    if (m_mode != Mode::Store)
        return false;
    char prefix[7];
    const int n = lengthPrefix(uint32_t(text.size()), prefix);
    // True means the text was buffered, not that all of it was sent.
    return write(prefix, n) && write(text.constData(), int(text.size()));
}

bool Archive::Flush()
{
    if (m_mode != Mode::Store || m_cur == 0)
        return true;
    const int n = m_cur;
    m_cur = 0; // a failed write loses the bytes either way; never send them twice
    return m_file.Write(m_buffer.data(), n);
}

bool Archive::read(char* data, int length)
{
    while (length > 0) {
        if (m_cur == m_end) {
            // Asks for a whole buffer whatever the caller needs, so bytes of later records may
            // arrive too and stay between m_cur and m_end for the next call.
            const int n = m_file.Read(m_buffer.data(), BufferSize);
            if (n <= 0)
                return false;
            m_cur = 0;
            m_end = n;
        }
        const int n = std::min(length, m_end - m_cur);
        std::memcpy(data, m_buffer.data() + m_cur, size_t(n));
        m_cur += n;
        data += n;
        length -= n;
    }
    return true;
}

// The text is left empty on every result but Ok, and an end of stream inside a record gives Closed
// just as one between records does.
Archive::ReadResult Archive::ReadString(QByteArray* text)
{
    text->clear();
    if (m_mode != Mode::Load)
        return ReadResult::Closed;
    unsigned char b = 0;
    if (!read(reinterpret_cast<char*>(&b), 1))
        return ReadResult::Closed;
    uint32_t length = b;
    if (b == 0xFF) {
        unsigned char w[2];
        if (!read(reinterpret_cast<char*>(w), 2))
            return ReadResult::Closed;
        length = uint32_t(w[0]) | uint32_t(w[1]) << 8;
        if (length == 0xFFFF) {
            unsigned char d[4];
            if (!read(reinterpret_cast<char*>(d), 4))
                return ReadResult::Closed;
            length = uint32_t(d[0]) | uint32_t(d[1]) << 8 | uint32_t(d[2]) << 16 | uint32_t(d[3]) << 24;
        }
    }
    // Checked before any character is read, so the oversized record's body is still in the stream.
    if (length > MaxTextLength)
        return ReadResult::TooLong;
    // Grow with what actually arrives, not with what the prefix claims.
    while (uint32_t(text->size()) < length) {
        // A length of 150000 is read as 65536, 65536 and 18928 bytes.
        const int chunk = int(std::min<uint32_t>(length - uint32_t(text->size()), 65536));
        const qsizetype at = text->size();
        text->resize(at + chunk);
        if (!read(text->data() + at, chunk)) {
            text->clear();
            return ReadResult::Closed;
        }
    }
    return ReadResult::Ok;
}

} // namespace wirelet
