// SPDX-License-Identifier: GPL-3.0-or-later
#include "IrcUserList.h"

// Serves received users to Qt views as a flat table, one row per entry of m_users in arrival
// order. Each change to the list is bracketed by the model's begin and end calls, so attached
// views stay in step. Stored texts stay raw: data() decodes them on each read, while Delete_Item
// compares the raw form.
int IrcUserList::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a cell, and the cells of a flat table have no children.
    return parent.isValid() ? 0 : int(m_users.size());
}

int IrcUserList::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant IrcUserList::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_users.size())
        return {};
    const IrcUser& user = m_users.at(index.row());
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        switch (index.column()) {
        case NameColumn:
            return IrcParser::toDisplay(user.name);
        case AddressColumn:
            return IrcParser::toDisplay(user.address);
        case NickNameColumn:
            return IrcParser::toDisplay(user.nickName);
        default:
            return {};
        }
    }
    if (role == Qt::DecorationRole && index.column() == NameColumn)
        return m_icon;
    return {};
}

QVariant IrcUserList::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case NameColumn:
        return QStringLiteral("Name");
    case AddressColumn:
        return QStringLiteral("Address");
    case NickNameColumn:
        return QStringLiteral("Nick Name");
    default:
        return {};
    }
}

void IrcUserList::add(const IrcUser& user)
{
    const int row = int(m_users.size());
    // First and last are both the old size, as one row goes in: with 3 users, row 3.
    beginInsertRows({}, row, row);
    m_users.append(user);
    endInsertRows();
}

void IrcUserList::clear()
{
    beginResetModel();
    m_users.clear();
    endResetModel();
}

bool IrcUserList::Delete_Item(const QString& prefix)
{
    for (int row = 0; row < m_users.size(); ++row) {
        const IrcUser& user = m_users.at(row);
        if (user.address.compare(prefix, Qt::CaseInsensitive) == 0 ||
            user.nickName.compare(prefix, Qt::CaseInsensitive) == 0) {
            beginRemoveRows({}, row, row);
            m_users.removeAt(row);
            endRemoveRows();
            // Leaving at once matters: the removal shifted the later rows, and user no longer
            // refers to the removed entry.
            return true;
        }
    }
    return false;
}
