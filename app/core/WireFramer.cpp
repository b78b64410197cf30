// SPDX-License-Identifier: GPL-3.0-or-later
#include "WireFramer.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace {

constexpr std::string_view StartMarker = "$$XX$$";
constexpr std::string_view EndMarker = "$$ZZ$$";
// Marker bytes that may be cut between two arrivals.
constexpr qsizetype Seam = qsizetype(EndMarker.size()) - 1;

// Where marker begins in bytes at or after from, or -1. The search runs on the marker's first
// byte, which the bodies and fillers of real messages rarely hold.
qsizetype indexOf(std::string_view bytes, std::string_view marker, qsizetype from)
{
    const size_t at = bytes.find(marker, size_t(from));
    return at == std::string_view::npos ? -1 : qsizetype(at);
}

std::string_view viewOf(const QByteArray& bytes, qsizetype from = 0)
{
    return std::string_view(bytes.constData() + from, size_t(bytes.size() - from));
}

} // namespace

// Makes m_buffer the framer's own copy of the waiting bytes.
void WireFramer::own()
{
    if (!m_borrowed)
        return;
    m_borrowed = false;
    m_buffer = m_head < m_buffer.size() ? m_buffer.sliced(m_head) : QByteArray();
    m_scan -= m_head;
    m_head = 0;
}

// Moves the shared rest of an arrival behind the bytes in m_buffer, as one buffer.
void WireFramer::joinRest()
{
    if (m_rest.isEmpty())
        return;
    const QByteArray rest = std::exchange(m_rest, QByteArray());
    appendOwned(rest.constData() + m_restFrom, rest.size() - m_restFrom);
    m_restFrom = 0;
}

void WireFramer::appendOwned(const char* data, qsizetype size)
{
    own();
    // Taken bytes are dropped in large steps, so a long stream costs time in proportion to its
    // length rather than a copy of the buffer per message.
    if (m_head > 0 && (m_head == m_buffer.size() || (m_head >= 65536 && m_head * 2 >= m_buffer.size()))) {
        m_buffer.remove(0, m_head);
        m_scan -= m_head;
        m_head = 0;
    }
    m_buffer.append(data, size);
}

void WireFramer::append(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return;
    if (m_rest.isEmpty() && m_head == m_buffer.size()) {
        // Everything before was taken: share the arrival instead of copying it.
        m_buffer = bytes;
        m_borrowed = true;
        m_head = m_scan = 0;
        return;
    }
    // Waiting bytes that hold no end marker join only the start of the arrival, up to the end
    // of its first end marker; the rest stays shared.
    const qsizetype waiting = m_buffer.size() - m_head;
    if (m_rest.isEmpty() && m_scan >= m_buffer.size() - Seam && waiting < bytes.size()) {
        const qsizetype seamFrom = std::max(m_head, m_buffer.size() - Seam);
        const qsizetype tail = m_buffer.size() - seamFrom;
        QByteArray seam = m_buffer.sliced(seamFrom);
        seam.append(bytes.constData(), std::min(Seam, bytes.size()));
        qsizetype cut = -1; // end of the first end marker in bytes
        if (const qsizetype at = indexOf(viewOf(seam), EndMarker, 0); at >= 0)
            cut = at + qsizetype(EndMarker.size()) - tail;
        else if (const qsizetype in = indexOf(viewOf(bytes), EndMarker, 0); in >= 0)
            cut = in + qsizetype(EndMarker.size());
        if (cut > 0 && cut < bytes.size()) {
            QByteArray joined;
            joined.reserve(waiting + cut);
            joined.append(m_buffer.constData() + m_head, waiting);
            joined.append(bytes.constData(), cut);
            m_scan -= m_head;
            m_buffer = std::move(joined);
            m_borrowed = false;
            m_head = 0;
            m_rest = bytes;
            m_restFrom = cut;
            return;
        }
    }
    joinRest();
    appendOwned(bytes.constData(), bytes.size());
}

std::optional<QString> WireFramer::next()
{
    for (;;) {
        const qsizetype end = indexOf(viewOf(m_buffer), EndMarker, m_scan);
        if (end < 0 && !m_rest.isEmpty()) {
            // m_buffer ended with a message's end marker, so it is all taken: go on in the
            // shared arrival.
            if (m_head < m_buffer.size()) {
                joinRest();
            } else {
                m_buffer = std::exchange(m_rest, QByteArray());
                m_borrowed = true;
                m_head = m_scan = std::exchange(m_restFrom, 0);
            }
            continue;
        }
        if (end < 0) {
            // A marker may be cut between two arrivals: keep its first bytes in the scan.
            m_scan = std::max(m_head, m_buffer.size() - Seam);
            own(); // the arrival is let go; only its unfinished message is kept
            return std::nullopt;
        }
        const std::string_view message = viewOf(m_buffer, m_head).substr(0, size_t(end - m_head));
        const size_t start = message.find(StartMarker);
        std::optional<QString> body;
        if (start != std::string_view::npos)
            body = QString::fromLatin1(message.data(), qsizetype(start));
        m_head = end + qsizetype(EndMarker.size());
        m_scan = m_head;
        if (body)
            return body;
        ++m_dropped;
    }
}

void WireFramer::clear()
{
    m_buffer.clear();
    m_borrowed = false;
    m_rest.clear();
    m_restFrom = 0;
    m_head = 0;
    m_scan = 0;
}
