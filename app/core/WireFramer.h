// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ControlFramer.h"

#include <QByteArray>
#include <QString>

#include <optional>

// ControlFramer's cutting on the bytes of a connection as they were read: the same bodies from
// the same stream, however it is split, each converted to text (one character per byte, as the
// socket control converts a text) only once it is whole. An arrival is shared rather than copied
// and let go as soon as every complete message in it was taken, with the unfinished rest copied
// out, so the socket control can read into the same memory again. Appends during a run of
// next(), from a nested read, go behind the waiting text as in ControlFramer.
class WireFramer {
public:
    explicit WireFramer(qsizetype limit = ControlFramer::DefaultLimit) : m_limit(limit) {}

    void append(const QByteArray& bytes);
    std::optional<QString> next();
    qsizetype pending() const { return m_buffer.size() - m_head + m_rest.size() - m_restFrom; }
    int dropped() const { return m_dropped; }
    bool overLimit() const { return pending() > m_limit; }
    void clear();

private:
    void own();
    void joinRest();
    void appendOwned(const char* data, qsizetype size);

    QByteArray m_buffer;
    bool m_borrowed = false; // m_buffer is an arrival as it was read, still shared
    // The arrival behind m_buffer when m_buffer holds the waiting text joined only with the
    // arrival's first message: the rest is taken from here once m_buffer is used up.
    QByteArray m_rest;
    qsizetype m_restFrom = 0;
    qsizetype m_head = 0; // start of the bytes not yet taken
    qsizetype m_scan = 0; // where the next end-marker search starts (nothing before it matches)
    qsizetype m_limit;
    int m_dropped = 0;
};
