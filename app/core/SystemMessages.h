// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractListModel>
#include <QStringList>

// The lines of the System Messages window. They collect whether or not the window is shown;
// the window is a view on this model, so tens of thousands of lines stay cheap.
class SystemMessages : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    void append(const QString& line);
    void clear();
    const QStringList& lines() const { return m_lines; }

    static SystemMessages& instance();

private:
    QStringList m_lines;
};

// Adds a line to the System Messages window.
void LogMessage(const QString& text);
