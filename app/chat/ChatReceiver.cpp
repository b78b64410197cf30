// SPDX-License-Identifier: GPL-3.0-or-later
#include "ChatReceiver.h"

#include <algorithm>

namespace {
const QString StartMarker = QStringLiteral("$$XX$$");
const QString EndMarker = QStringLiteral("$$ZZ$$");
constexpr qsizetype MarkerLength = 6;
} // namespace

void ChatReceiver::append(const QString& text)
{
    m_buffer += text;
}

void ChatReceiver::clear()
{
    m_buffer.clear();
    m_head = m_scan = 0;
}

std::optional<ChatReceiver::Record> ChatReceiver::take()
{
    for (;;) {
        // Resume the search where the last one gave up, less a partial marker's length.
        const qsizetype from = std::max(m_head, m_scan - (MarkerLength - 1));
        const qsizetype z = m_buffer.indexOf(EndMarker, from);
        if (z < 0) {
            m_scan = m_buffer.size();
            if (m_buffer.size() - m_head > MaxUnfinished) {
                ++m_overflows;
                clear();
            }
            compact();
            return std::nullopt;
        }
        const qsizetype head = m_head;
        m_head = z + MarkerLength;
        m_scan = m_head;
        const QStringView frame = QStringView(m_buffer).mid(head, z - head);
        const qsizetype x = frame.indexOf(StartMarker);
        if (x < 0) {
            ++m_malformed;
            continue;
        }
        Record record{frame.left(x).toString()};
        compact();
        return record;
    }
}

void ChatReceiver::compact()
{
    // Drop consumed text once it is the larger part, so taking records stays linear.
    if (m_head == 0 || m_head < m_buffer.size() / 2)
        return;
    m_buffer.remove(0, m_head);
    m_scan -= m_head;
    m_head = 0;
}
