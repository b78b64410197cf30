// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "IrcParser.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QVariant>

#include <set>
#include <vector>

// The directory's user list: one row per user seen on the channel, columns "Name", "Address"
// and "Nick Name". Rows are only added by the reply parsers and removed by Delete_Item or by
// clearing; nothing prevents two rows for one user. Texts are shown as plain text, decoded for
// display (UTF-8 when valid, else Latin-1).
//
// A server decides how many users it lists and how often they leave, so the list holds at most
// MaxUsers rows and MaxTextLength characters in all (rows past either are not added), and
// finding the row that a part or quit removes costs a look-up, not a scan: every row is indexed
// under its Address and its Nick Name (case-folded) by a number that grows with each row added,
// so the numbers of the rows in order stay sorted and a row is found by a binary search.
class IrcUserList : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { NameColumn, AddressColumn, NickNameColumn, ColumnCount };
    static constexpr int MaxUsers = 10000;
    static constexpr qsizetype MaxTextLength = 4 * 1024 * 1024;

    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The picture every row shows beside its name (a QIcon, set by the window).
    void setRowIcon(const QVariant& icon) { m_icon = icon; }

    // false (and nothing added) when the list is full.
    bool add(const IrcUser& user);
    void clear();
    // Removes the first row whose Address or Nick Name is prefix as a whole (in any case);
    // false when there is none.
    bool Delete_Item(const QString& prefix);

    const QList<IrcUser>& users() const { return m_users; }

private:
    static qsizetype textLength(const IrcUser& user);
    void unindex(const IrcUser& user, quint64 id);

    QList<IrcUser> m_users;
    std::vector<quint64> m_ids;                // the number of each row, in row order (ascending)
    QHash<QString, std::set<quint64>> m_index; // case-folded Address or Nick Name: its rows
    quint64 m_nextId = 0;
    qsizetype m_textLength = 0;
    QVariant m_icon;
};
