// SPDX-License-Identifier: GPL-3.0-or-later
// What the targets share: the input as text, and the same input cut into pieces whose lengths
// follow from its last byte, so one input is also "the same bytes, arriving split anywhere".
#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace fuzz {

inline QByteArray bytes(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// Peer text reaches the program one byte per character.
inline QString latin1(const uint8_t* data, size_t size)
{
    return QString::fromLatin1(reinterpret_cast<const char*>(data), qsizetype(size));
}

// Lengths 1..97 from a small generator seeded by the input's last byte, covering the whole input.
inline std::vector<qsizetype> pieces(const uint8_t* data, size_t size)
{
    std::vector<qsizetype> lengths;
    uint32_t state = size ? data[size - 1] * 2654435761u + 1 : 1;
    for (size_t at = 0; at < size;) {
        state = state * 1103515245u + 12345u;
        const size_t n = std::min<size_t>(1 + (state >> 16) % 97, size - at);
        lengths.push_back(qsizetype(n));
        at += n;
    }
    return lengths;
}

// A property that failed: libFuzzer keeps the input that did it.
[[noreturn]] inline void fail(const char* what)
{
    fprintf(stderr, "property failed: %s\n", what);
    std::abort();
}

inline void check(bool holds, const char* what)
{
    if (!holds)
        fail(what);
}

} // namespace fuzz
