// SPDX-License-Identifier: GPL-3.0-or-later
#include "ChatReceiver.h"

// Hands out the oldest record, checking the size limit only when no complete record is left.
std::optional<ChatReceiver::Record> ChatReceiver::take()
{
    if (auto body = m_framer.next())
        return Record{*body};
    if (m_framer.overLimit()) {
        ++m_overflows;
        m_framer.clear();
    }
    return std::nullopt;
}
