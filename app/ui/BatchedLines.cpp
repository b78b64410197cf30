// SPDX-License-Identifier: GPL-3.0-or-later
#include "BatchedLines.h"

// Mirrors column 0 of a source model while keeping its own row count, m_rows, which may lag behind
// the source. Appended rows reach appended(), which announces them at once if the timer is idle
// and otherwise sets m_waiting, so that tick() announces them together. Removals, resets and
// insertions before the end call flush() first, so that the view's count matches the source before
// the change is forwarded. tick() emits settled() when rows were announced since the last time.
BatchedLines::BatchedLines(QAbstractItemModel& source, int intervalMs, QObject* parent)
    : QAbstractListModel(parent), m_source(source), m_rows(source.rowCount())
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(intervalMs);
    connect(&m_timer, &QTimer::timeout, this, &BatchedLines::tick);

    using M = QAbstractItemModel;
    connect(&source, &M::rowsAboutToBeInserted, this, [this](const QModelIndex&, int first, int last) {
        // The source still has its old count here: with 5 rows, first 5 is an append and first 2
        // an insertion to pass on.
        if (first >= m_source.rowCount())
            return; // an append: counted once it is in
        flush();
        m_passingInsert = true;
        beginInsertRows({}, first, last);
    });
    connect(&source, &M::rowsInserted, this, [this](const QModelIndex&, int first, int last) {
        if (!m_passingInsert) {
            appended();
            return;
        }
        m_passingInsert = false;
        m_rows += last - first + 1;
        endInsertRows();
    });
    connect(&source, &M::rowsAboutToBeRemoved, this, [this](const QModelIndex&, int first, int last) {
        flush();
        beginRemoveRows({}, first, last);
    });
    connect(&source, &M::rowsRemoved, this, [this](const QModelIndex&, int first, int last) {
        m_rows -= last - first + 1;
        endRemoveRows();
    });
    // Resets, moves and reordering all come through as a reset: they are rare here.
    auto beginReset = [this] {
        flush();
        beginResetModel();
    };
    auto endReset = [this] {
        m_rows = m_source.rowCount();
        m_waiting = false;
        endResetModel();
    };
    connect(&source, &M::modelAboutToBeReset, this, beginReset);
    connect(&source, &M::modelReset, this, endReset);
    connect(&source, &M::layoutAboutToBeChanged, this, beginReset);
    connect(&source, &M::layoutChanged, this, endReset);
    connect(&source, &M::rowsAboutToBeMoved, this, beginReset);
    connect(&source, &M::rowsMoved, this, endReset);
    connect(&source, &M::dataChanged, this,
            [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                // Rows not yet announced are unknown to the view, so they are cut off: with m_rows
                // 10, a change of rows 8 to 14 is reported as 8 to 9.
                const int last = std::min(bottomRight.row(), m_rows - 1);
                if (topLeft.row() <= last)
                    emit dataChanged(index(topLeft.row()), index(last));
            });
}

int BatchedLines::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

QVariant BatchedLines::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows)
        return {};
    return m_source.index(index.row(), 0).data(role);
}

void BatchedLines::flush()
{
    m_waiting = false;
    const int rows = m_source.rowCount();
    if (rows <= m_rows)
        return;
    // With m_rows 10 and 13 source rows, rows 10 to 12 are announced.
    beginInsertRows({}, m_rows, rows - 1);
    m_rows = rows;
    endInsertRows();
    m_announced = true;
}

void BatchedLines::appended()
{
    if (m_timer.isActive()) {
        m_waiting = true;
        return;
    }
    flush();
    m_timer.start();
}

void BatchedLines::tick()
{
    if (m_waiting) {
        flush();
        m_timer.start(); // rows are still streaming in: keep batching
    }
    if (m_announced) {
        m_announced = false;
        emit settled();
    }
}
