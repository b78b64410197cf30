// SPDX-License-Identifier: GPL-3.0-or-later
// The delay window headless: the probe cycle, replies, the interval box, closing and reopening.
#include "DelayWindow.h"
#include "Dialogs.h"
#include "TickCount.h"

#include <QAction>
#include <QListWidget>
#include <QSignalSpy>
#include <QTest>

namespace {
// A delay window with its surroundings replaced by recorders: probes land in sent, help requests
// in help, and boxes are answered from dialogs. form must stay the last member, because it is
// built with dialogs and clock and its callbacks write to the lists, so these have to exist before
// it and outlive it.
struct Fixture {
    QStringList sent;
    QStringList help;
    ScriptedDialogs dialogs;
    TickClock clock;
    DelayWindow form{dialogs, clock, [this](const QString& body) { sent << body; },
                     [this](const QString& t) { help << t; }};

    // Waits for one timeout of the probe timer and returns false if none comes within two seconds.
    // The 5-second default would run into that limit, so tests shorten the interval first.
    bool nextTick()
    {
        QSignalSpy tick(&form.probeTimer(), &QTimer::timeout);
        return tick.wait(2000);
    }
};
} // namespace

class TestDelayForm : public QObject {
    Q_OBJECT
private slots:
    // One probe per tick while none is outstanding; a reply adds a line and re-arms the cycle,
    // a reply that is no integer only re-arms it.
    void probeCycle()
    {
        Fixture f;
        f.form.open();
        QCOMPARE(f.form.probeTimer().interval(), 5000);
        QVERIFY(f.form.DelayReady());
        // Setting the interval of a running QTimer restarts it, so the next tick comes 20 ms from
        // here.
        f.form.probeTimer().setInterval(20);
        QVERIFY(f.nextTick());
        QCOMPARE(f.sent.size(), 1);
        QVERIFY(f.sent[0].startsWith(QStringLiteral("Delay")));
        QVERIFY(!f.form.DelayReady());
        QVERIFY(f.nextTick());
        QCOMPARE(f.sent.size(), 1); // no second probe while one is outstanding

        // mid(5) cuts off the word "Delay" and leaves the characters a peer would send back.
        f.form.TimeReturn(f.sent[0].mid(5));
        QCOMPARE(f.form.delayList()->count(), 1);
        bool ok = false;
        const int ms = f.form.delayList()->item(0)->text().toInt(&ok);
        QVERIFY(ok && ms >= 0 && ms < 10000);
        QCOMPARE(f.form.delayList()->selectedItems().size(), 0);
        QVERIFY(f.form.DelayReady());

        QVERIFY(f.nextTick());
        QCOMPARE(f.sent.size(), 2);
        // No line is added for this reply, yet the cycle must not stay blocked on it: the next
        // tick sends the third probe.
        f.form.TimeReturn(QStringLiteral("abc"));
        QCOMPARE(f.form.delayList()->count(), 1);
        QVERIFY(f.form.DelayReady());
        QVERIFY(f.nextTick());
        QCOMPARE(f.sent.size(), 3);
    }

    // A probe sent just before the 32-bit counter wraps comes back as a small round trip.
    void acrossTheWrap()
    {
        Fixture f;
        f.form.open();
        const uint32_t base = f.clock.GetTickCount();
        // Shifts the clock to read about 0xFFFFFF00, 256 ms before the wrap. Unsigned arithmetic
        // makes this work for any base.
        f.clock.setOffset(0xFFFFFF00u - base);
        f.form.probeTimer().setInterval(1);
        QVERIFY(f.nextTick());
        QCOMPARE(f.sent.size(), 1);
        // The tick count travels as a signed number: 0xFFFFFF00 is written as -256, hence the
        // minus sign.
        QVERIFY(f.sent[0].startsWith(QStringLiteral("Delay-")));
        // The clock now reads about 0x100, and 256 - (-256) gives 512, which is 0x200. Real time
        // spent between the two readings adds to that, so the check below allows up to 5000 ms
        // more.
        f.clock.setOffset(0xFFFFFF00u - base + 0x200u); // the counter wraps meanwhile
        f.form.TimeReturn(f.sent[0].mid(5));
        const int ms = f.form.delayList()->item(0)->text().toInt();
        QVERIFY2(ms >= 0x200 && ms < 0x200 + 5000, qPrintable(QString::number(ms)));
    }

    void interval_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("interval");
        // A refused entry brings up a warning and leaves both the interval and the running timer
        // as they were.
        QTest::addColumn<bool>("refused");
        QTest::addColumn<bool>("running");

        QTest::newRow("two seconds") << "2" << 2000 << false << true;
        QTest::newRow("half a second") << "0.5" << 500 << false << true;
        // Zero is accepted, not refused: the timer stops, but its interval stays at 5000.
        QTest::newRow("zero stops the probes") << "0" << 5000 << false << false;
        QTest::newRow("letters") << "abc" << 5000 << true << true;
        QTest::newRow("cancelled or empty") << "" << 5000 << true << true;
        QTest::newRow("negative") << "-3" << 5000 << true << true;
        // 70 seconds would be 70000 ms, beyond the limit of 65535.
        QTest::newRow("above 65.535 seconds") << "70" << 5000 << true << true;
    }

    void interval()
    {
        QFETCH(QString, typed);
        QFETCH(int, interval);
        QFETCH(bool, refused);
        QFETCH(bool, running);
        Fixture f;
        ScriptedDialogs& dialogs = f.dialogs;
        dialogs.inputs << typed;
        f.form.open();
        f.form.timeIntervalAction()->trigger();
        // The input box is recorded as well, so a refusal makes two entries: the question first,
        // then the warning.
        QCOMPARE(dialogs.shown.size(), refused ? 2 : 1);
        QCOMPARE(dialogs.shown[0].text, QStringLiteral("Enter Time Interval in seconds:"));
        QCOMPARE(f.form.probeTimer().interval(), interval);
        QCOMPARE(f.form.delaySeconds(), refused ? QStringLiteral("5") : typed);
        QCOMPARE(f.form.probeTimer().isActive(), running);
        if (refused) {
            QCOMPARE(dialogs.shown[1].text, QStringLiteral("Numerical Value required"));
            QCOMPARE(dialogs.shown[1].title, QStringLiteral("Warning"));
            QCOMPARE(dialogs.shown[1].icon, Dialogs::Icon::Warning);
        }
    }

    // After 0 has stopped the probes, a new interval starts them again.
    void zeroThenIntervalResumes()
    {
        Fixture f;
        ScriptedDialogs& dialogs = f.dialogs;
        // The answers are used in order, one for each time the box opens.
        dialogs.inputs << QStringLiteral("0") << QStringLiteral("2");
        f.form.open();
        f.form.timeIntervalAction()->trigger();
        QVERIFY(!f.form.probeTimer().isActive());
        f.form.timeIntervalAction()->trigger();
        QVERIFY(f.form.probeTimer().isActive());
        QCOMPARE(f.form.probeTimer().interval(), 2000);
        QCOMPARE(f.form.delaySeconds(), QStringLiteral("2"));
    }

    // Closing stops the probes and drops late replies; reopening starts again at 5 seconds.
    void closeAndReopen()
    {
        Fixture f;
        ScriptedDialogs& dialogs = f.dialogs;
        dialogs.inputs << QStringLiteral("2");
        f.form.open();
        f.form.timeIntervalAction()->trigger();
        // The 2 seconds entered above would only slow the test down; 1 ms gets a probe out
        // quickly, so that one is outstanding when the window closes.
        f.form.probeTimer().setInterval(1);
        QVERIFY(f.nextTick());
        QVERIFY(!f.form.DelayReady());
        f.form.closeAction()->trigger();
        QVERIFY(!f.form.isVisible());
        QVERIFY(!f.form.probeTimer().isActive());
        f.form.TimeReturn(f.sent[0].mid(5));
        QVERIFY(!f.form.isVisible());
        QCOMPARE(f.form.delayList()->count(), 0);

        f.form.open();
        // Neither the 2 entered earlier nor the 1 ms set on the timer survives the reopening, and
        // the probe left unanswered at closing does not hold up the new cycle.
        QCOMPARE(f.form.delaySeconds(), QStringLiteral("5"));
        QCOMPARE(f.form.probeTimer().interval(), 5000);
        QVERIFY(f.form.DelayReady());
        f.form.helpAction()->trigger();
        QCOMPARE(f.help, QStringList{"Delay"});
    }
};

// The window is a widget, so this test needs the full QApplication.
QTEST_MAIN(TestDelayForm)
#include "tst_delayform.moc"
