// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractListModel>
#include <QTimer>

// A list model that shows the rows of another and announces rows appended to it in batches:
// the first at once, then those that follow within an interval together, once it has passed.
// Any other change (removal, reset, an insertion before the end) is passed on at once, after the
// rows still waiting. A view on it then lays itself out and draws once per batch rather than
// once per row, which matters when rows arrive one per pass of the event loop.
class BatchedLines : public QAbstractListModel {
    Q_OBJECT
public:
    BatchedLines(QAbstractItemModel& source, int intervalMs, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // Announces every row still waiting.
    void flush();

signals:
    // An interval ended after rows were announced: the newest row is worth showing now.
    void settled();

private:
    void appended();
    void tick();

    QAbstractItemModel& m_source;
    QTimer m_timer;
    int m_rows = 0;
    bool m_waiting = false;       // rows were appended since the last announcement
    bool m_announced = false;     // rows were announced in the current interval
    bool m_passingInsert = false; // an insertion before the end is passed on as it comes
};
