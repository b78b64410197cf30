// SPDX-License-Identifier: GPL-3.0-or-later
#include "SystemMessages.h"

int SystemMessages::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_lines.size());
}

QVariant SystemMessages::data(const QModelIndex& index, int role) const
{
    // The tool tip shows a line the window is too narrow for in full.
    if (!index.isValid() || index.row() >= m_lines.size() ||
        (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    return m_lines.at(index.row());
}

void SystemMessages::append(const QString& line)
{
    QString kept = line;
    if (kept.size() > MaxLineLength) {
        kept.truncate(MaxLineLength - 1);
        if (kept.back().isHighSurrogate()) // never leave half a character
            kept.chop(1);
        kept += QChar(0x2026);
    }
    // Over a limit, the oldest tenth goes at once: a view then hears of one removal per tenth
    // instead of one per line, which at the limit would come with every line logged.
    qsizetype drop = 0;
    qsizetype total = m_totalLength + kept.size();
    if (m_lines.size() + 1 > MaxLines || total > MaxTotalLength) {
        while (drop < m_lines.size() && (m_lines.size() - drop + 1 > KeptLines || total > KeptLength))
            total -= m_lines.at(drop++).size();
    }
    if (drop > 0) {
        beginRemoveRows({}, 0, int(drop - 1));
        m_lines.remove(0, drop);
        endRemoveRows();
    }
    m_totalLength = total;
    const int row = int(m_lines.size());
    beginInsertRows({}, row, row);
    m_lines.append(kept);
    endInsertRows();
}

void SystemMessages::clear()
{
    beginResetModel();
    m_lines.clear();
    m_totalLength = 0;
    endResetModel();
}
