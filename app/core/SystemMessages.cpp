// SPDX-License-Identifier: GPL-3.0-or-later
#include "SystemMessages.h"

int SystemMessages::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_lines.size());
}

QVariant SystemMessages::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_lines.size() || role != Qt::DisplayRole)
        return {};
    return m_lines.at(index.row());
}

void SystemMessages::append(const QString& line)
{
    const int row = int(m_lines.size());
    beginInsertRows({}, row, row);
    m_lines.append(line);
    endInsertRows();
}

void SystemMessages::clear()
{
    beginResetModel();
    m_lines.clear();
    endResetModel();
}

SystemMessages& SystemMessages::instance()
{
    static auto* messages = new SystemMessages; // lives for the whole process
    return *messages;
}

void LogMessage(const QString& text)
{
    SystemMessages::instance().append(text);
}
