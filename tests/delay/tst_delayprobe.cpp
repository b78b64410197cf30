// SPDX-License-Identifier: GPL-3.0-or-later
// The delay monitor's probe cycle, round-trip arithmetic and interval checks.
#include "DelayProbe.h"

#include <QTest>

// Checks DelayProbe without a timer or clock: the counter values are passed in as plain numbers.
// probe() hands out the text to send and refuses further probes until complete() has taken a
// reply, which yields the time between the returned tick and the current one, modulo 2^32.
// intervalMs() stands apart and turns typed seconds into milliseconds. The tables write -1 where
// the code returns an empty optional.
class TestDelayProbe : public QObject {
    Q_OBJECT
private slots:
    void oneProbeOutstanding()
    {
        DelayProbe p;
        QCOMPARE(p.probe(1234), std::optional<QString>(QStringLiteral("Delay1234")));
        QVERIFY(!p.DelayReady);
        QCOMPARE(p.probe(1300), std::nullopt);
        QCOMPARE(p.complete(QStringLiteral("1234"), 1290), std::optional<int32_t>(56));
        QVERIFY(p.DelayReady);
        // Past 2^31 the counter is sent as a negative number.
        QCOMPARE(p.probe(0x80000005u), std::optional<QString>(QStringLiteral("Delay-2147483643")));
    }

    void complete_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<uint>("now");
        QTest::addColumn<int>("roundTrip"); // -1: no line

        QTest::newRow("plain") << "1000" << 1250u << 250;
        QTest::newRow("negative tick") << "-2147483643" << 0x80000010u << 11;
        // -256 is 0xFFFFFF00 unsigned; from there to 0x100 is 0x200, so 512 ms although the
        // counter passed zero.
        QTest::newRow("across the counter's wrap") << "-256" << 0x100u << 512;
        // 2147483600 is 0x7FFFFFD0, and 0x80000010 lies 0x40 = 64 further on, though its signed
        // value is negative.
        QTest::newRow("across the signed boundary") << "2147483600" << 0x80000010u << 64;
        QTest::newRow("letters") << "abc" << 5u << -1;
        QTest::newRow("empty") << "" << 5u << -1;
        QTest::newRow("minus alone") << "-" << 5u << -1;
        QTest::newRow("leading blank") << " 12" << 20u << -1;
        QTest::newRow("decimal point") << "12.5" << 20u << -1;
        // This is 2^32; cut to 32 bits it would become 0 and give a false 5 ms.
        QTest::newRow("beyond 32 bits") << "4294967296" << 5u << -1;
    }

    void complete()
    {
        QFETCH(QString, argument);
        QFETCH(uint, now);
        QFETCH(int, roundTrip);
        DelayProbe p;
        // Without an outstanding probe DelayReady would already be true and the last check would
        // prove nothing.
        QVERIFY(p.probe(0));
        const auto d = p.complete(argument, now);
        QCOMPARE(d.value_or(-1), roundTrip);
        QVERIFY(p.DelayReady); // a reply re-arms the cycle, readable or not
    }

    void interval_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("ms"); // -1: refused

        QTest::newRow("whole seconds") << "2" << 2000;
        QTest::newRow("half a second") << "0.5" << 500;
        QTest::newRow("blanks around") << " 3 " << 3000;
        QTest::newRow("exponent") << "1e1" << 10000;
        QTest::newRow("largest the timer takes") << "65.535" << 65535;
        QTest::newRow("one millisecond") << "0.001" << 1;
        QTest::newRow("half millisecond rounds to even") << "0.0015" << 2;
        QTest::newRow("zero stops the timer") << "0" << 0;
        // 0.4 ms rounds to 0, which gives the same result as a typed 0.
        QTest::newRow("rounds to zero") << "0.0004" << 0;
        QTest::newRow("negative") << "-1" << -1;
        QTest::newRow("above the timer") << "65.536" << -1;
        QTest::newRow("huge") << "1e300" << -1;
        QTest::newRow("letters") << "abc" << -1;
        QTest::newRow("empty, as a cancelled box gives") << "" << -1;
        // Qt converts nan and inf to doubles without an error, so a successful conversion is not
        // enough to accept an entry.
        QTest::newRow("not a number") << "nan" << -1;
        QTest::newRow("infinite") << "inf" << -1;
    }

    void interval()
    {
        QFETCH(QString, typed);
        QFETCH(int, ms);
        QCOMPARE(DelayProbe::intervalMs(typed).value_or(-1), ms);
    }
};

QTEST_GUILESS_MAIN(TestDelayProbe)
#include "tst_delayprobe.moc"
