// SPDX-License-Identifier: GPL-3.0-or-later
#include "IrcLineFramer.h"

// Cuts the received bytes into lines at CR LF and keeps the unfinished rest in m_tail for the next
// call, so a pair split between two arrivals is still found.
IrcLineFramer::Result IrcLineFramer::add(const QByteArray& received)
{
    Result result;
    QByteArray text = m_tail + received;
    m_tail.clear();
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = text.indexOf("\r\n", start);
        // Without a CR LF the rest itself is measured, so the kept tail stays within MaxLineBytes.
        const qsizetype length = (end < 0 ? text.size() : end) - start;
        if (length > MaxLineBytes) {
            result.overflow = true;
            return result;
        }
        if (end < 0)
            break;
        result.lines.append(text.mid(start, length));
        start = end + 2;
    }
    m_tail = text.mid(start);
    return result;
}
