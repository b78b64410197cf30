// SPDX-License-Identifier: GPL-3.0-or-later
// The progress panel of a transfer: which texts reach the screen, and when.
#include <ThrottledPanel.h>

#include <QTest>

class TestThrottledPanel : public QObject {
    Q_OBJECT
private slots:
    void firstProgressShowsAtOnce();
    void shortTransferShowsOnlyItsEnd();
    void longTransferShowsItsLatestProgress();
};

void TestThrottledPanel::firstProgressShowsAtOnce()
{
    QStringList shown;
    ThrottledPanel panel([&shown](const QString& text) { shown << text; });
    panel.progress(QStringLiteral("Bytes Remaining 10"));
    panel.progress(QStringLiteral("Bytes Remaining 5"));
    // Compared before the event loop has run, so only what progress() showed directly can be here;
    // the second text is still held back.
    QCOMPARE(shown, QStringList{"Bytes Remaining 10"});
    // QTRY_COMPARE runs the event loop while it waits, which lets the held text come out.
    QTRY_COMPARE(shown, (QStringList{"Bytes Remaining 10", "Bytes Remaining 5"}));
}

void TestThrottledPanel::shortTransferShowsOnlyItsEnd()
{
    QStringList shown;
    ThrottledPanel panel([&shown](const QString& text) { shown << text; });
    // After begin() even the first progress text is held back, unlike in the panel above, where
    // begin() was not called.
    panel.begin();
    panel.progress(QStringLiteral("Bytes Remaining 10"));
    panel.progress(QStringLiteral("Bytes Remaining 5"));
    panel.show(QStringLiteral("Idle"));
    QCOMPARE(shown, QStringList{"Idle"});
    // A progress text still due must not replace the end once its time comes.
    QTest::qWait(3 * ThrottledPanel::IntervalMs);
    QCOMPARE(shown, QStringList{"Idle"});
}

void TestThrottledPanel::longTransferShowsItsLatestProgress()
{
    QStringList shown;
    ThrottledPanel panel([&shown](const QString& text) { shown << text; });
    panel.begin();
    panel.progress(QStringLiteral("Bytes Remaining 10"));
    panel.progress(QStringLiteral("Bytes Remaining 5"));
    QVERIFY(shown.isEmpty());
    // 5 took the place of 10 while it waited: the panel keeps the latest text, not a queue.
    QTRY_COMPARE(shown, QStringList{"Bytes Remaining 5"});
}

// Held texts need a running event loop, but no window.
QTEST_GUILESS_MAIN(TestThrottledPanel)
#include "tst_throttledpanel.moc"
