// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "IrcParser.h"

#include <QAbstractTableModel>
#include <QList>
#include <QVariant>

// The directory's user list: one row per user seen on the channel, columns "Name", "Address"
// and "Nick Name". Rows are only added by the reply parsers and removed by Delete_Item or by
// clearing; nothing prevents two rows for one user. Texts are shown as plain text, decoded for
// display (UTF-8 when valid, else Latin-1).
class IrcUserList : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { NameColumn, AddressColumn, NickNameColumn, ColumnCount };

    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The picture every row shows beside its name (a QIcon, set by the window).
    void setRowIcon(const QVariant& icon) { m_icon = icon; }

    void add(const IrcUser& user);
    void clear();
    // Removes the first row whose Address or Nick Name is prefix as a whole (in any case);
    // false when there is none.
    bool Delete_Item(const QString& prefix);

    const QList<IrcUser>& users() const { return m_users; }

private:
    QList<IrcUser> m_users;
    QVariant m_icon;
};
