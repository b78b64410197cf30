// SPDX-License-Identifier: GPL-3.0-or-later
#include "IrcUserList.h"

#include <algorithm>

// Serves the user list to Qt views while keeping the rows, their numbers and the look-up index in
// step. add appends to all three, Delete_Item goes from index to number to row and takes the entry
// out of each, and clear empties them. Each change runs between the model's begin and end calls,
// so attached views follow. Texts stay as received and are decoded only when data is asked for
// them.
int IrcUserList::rowCount(const QModelIndex& parent) const
{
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

qsizetype IrcUserList::textLength(const IrcUser& user)
{
    return user.name.size() + user.address.size() + user.nickName.size();
}

bool IrcUserList::add(const IrcUser& user)
{
    // Tested before anything changes, so a refused row leaves no trace; a total of exactly
    // MaxTextLength still fits.
    if (m_users.size() >= MaxUsers || m_textLength + textLength(user) > MaxTextLength)
        return false;
    const int row = int(m_users.size());
    beginInsertRows({}, row, row);
    const quint64 id = m_nextId++;
    m_users.append(user);
    m_ids.push_back(id);
    m_textLength += textLength(user);
    m_index[user.address.toCaseFolded()].insert(id);
    m_index[user.nickName.toCaseFolded()].insert(id);
    endInsertRows();
    return true;
}

void IrcUserList::clear()
{
    beginResetModel();
    m_users.clear();
    m_ids.clear();
    m_index.clear();
    // m_nextId keeps counting, so numbers are not reused after a clear.
    m_textLength = 0;
    endResetModel();
}

void IrcUserList::unindex(const IrcUser& user, quint64 id)
{
    for (const QString& key : {user.address.toCaseFolded(), user.nickName.toCaseFolded()}) {
        const auto rows = m_index.find(key);
        // When both texts fold to the same key, the first pass may already have dropped the entry.
        if (rows == m_index.end())
            continue;
        rows->erase(id);
        // Empty sets go, so the index does not grow with users who have left.
        if (rows->empty())
            m_index.erase(rows);
    }
}

bool IrcUserList::Delete_Item(const QString& prefix)
{
    // The first row: the lowest number indexed under the prefix, as Address or as Nick Name.
    const auto rows = m_index.constFind(prefix.toCaseFolded());
    if (rows == m_index.constEnd() || rows->empty())
        return false;
    const quint64 id = *rows->begin();
    // Numbers have gaps after removals: with 0, 2, 5 left, number 5 is found at row 2.
    const auto at = std::lower_bound(m_ids.begin(), m_ids.end(), id);
    const int row = int(at - m_ids.begin());
    beginRemoveRows({}, row, row);
    // A copy is taken because the length and index updates below still need the texts.
    const IrcUser user = m_users.takeAt(row);
    m_ids.erase(at);
    m_textLength -= textLength(user);
    unindex(user, id);
    endRemoveRows();
    return true;
}
