// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <LogSink.h>

#include <QAbstractListModel>
#include <QStringList>

// The lines of the System Messages window. They collect whether or not the window is shown;
// the window is a view on this model, so tens of thousands of lines stay cheap. A peer decides
// what is logged, so memory is bounded: a line past MaxLineLength characters is cut and ends in
// an ellipsis, and once more than MaxLines would be held or their text would pass
// MaxTotalLength characters (32 MiB), the oldest go until nine tenths of either remain. It is
// the program's log sink: main makes one and hands it down; each test fixture has its own.
class SystemMessages : public QAbstractListModel, public LogSink {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    static constexpr qsizetype MaxLineLength = 2048;
    static constexpr qsizetype MaxLines = 100000;
    static constexpr qsizetype MaxTotalLength = qsizetype(16) << 20;
    static constexpr qsizetype KeptLines = MaxLines - MaxLines / 10;
    static constexpr qsizetype KeptLength = MaxTotalLength - MaxTotalLength / 10;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    void append(const QString& line);
    void clear();
    const QStringList& lines() const { return m_lines; }

    void LogMessage(const QString& text) override { append(text); }

private:
    QStringList m_lines;
    qsizetype m_totalLength = 0;
};
