// SPDX-License-Identifier: GPL-3.0-or-later
#include "BatchedLines.h"

#include <QSignalSpy>
#include <QStringListModel>
#include <QTest>

namespace {

// Checks a list model that passes on rows appended to its source in batches: a row appended after
// a quiet spell shows at once, later ones inside the interval wait, and another kind of change to
// the source lets the waiting rows through first. One helper appends a row to the source, the
// other reads back what the batching model shows, and the tests compare the two.
void append(QStringListModel& source, const QString& line)
{
    const int row = source.rowCount();
    // The row arrives empty and gets its text in a second step, so the model under test sees an
    // insertion and then a data change; that data change must not release the rows that wait.
    source.insertRows(row, 1);
    source.setData(source.index(row), line);
}

QStringList shown(const BatchedLines& lines)
{
    QStringList all;
    for (int row = 0; row < lines.rowCount(); ++row)
        all << lines.index(row).data().toString();
    return all;
}

} // namespace

class TestBatchedLines : public QObject {
    Q_OBJECT
private slots:
    void appendedRowsComeInBatches()
    {
        QStringListModel source;
        BatchedLines lines(source, 50);
        QSignalSpy settled(&lines, &BatchedLines::settled);
        append(source, "first");
        QCOMPARE(shown(lines), QStringList{"first"}); // after a quiet spell: at once
        append(source, "second");
        append(source, "third");
        QCOMPARE(lines.rowCount(), 1); // within the interval: they wait
        QVERIFY(settled.wait(1000));
        QCOMPARE(shown(lines), (QStringList{"first", "second", "third"}));
    }

    void otherChangesPassAtOnceAfterWhatWaits_data()
    {
        QTest::addColumn<int>("change");
        QTest::newRow("oldest rows removed") << 0;
        QTest::newRow("reset to other rows") << 1;
        QTest::newRow("row inserted before the end") << 2;
    }
    void otherChangesPassAtOnceAfterWhatWaits()
    {
        QFETCH(int, change);
        QStringListModel source;
        // The interval is far longer than the test runs, so only the other change or flush() can
        // bring the waiting rows out.
        BatchedLines lines(source, 10000);
        append(source, "a");
        append(source, "b"); // waiting
        append(source, "c"); // waiting
        if (change == 0)
            source.removeRows(0, 2);
        else if (change == 1)
            source.setStringList({"x", "y"});
        else
            source.insertRows(1, 1);
        QCOMPARE(shown(lines), source.stringList());
        append(source, "d"); // still inside the interval: waits
        // For the removal row: a, b, c shrink to c, then d is appended, so the source has two rows
        // and the view one.
        QCOMPARE(lines.rowCount(), source.rowCount() - 1);
        lines.flush();
        QCOMPARE(shown(lines), source.stringList());
    }
};

QTEST_MAIN(TestBatchedLines)
#include "tst_batchedlines.moc"
