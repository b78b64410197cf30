// SPDX-License-Identifier: GPL-3.0-or-later
#include "IrcMessageLog.h"

// The size check comes before the prepend, so the newest line always survives.
void IrcMessageLog::add(const QString& time, const QString& line)
{
    if (m_text.size() > Limit)
        m_text.clear();
    m_text.prepend(time + QLatin1Char(' ') + line + QStringLiteral("\r\n"));
}
