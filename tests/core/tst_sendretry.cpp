// SPDX-License-Identifier: GPL-3.0-or-later
// The retry rule all blocking sends share, on a scripted socket: how refusals are counted, when
// the status is asked for, and how a send ends.
#include <SendRetry.h>

#include <QTest>

namespace {
// Runs of attempt results: {taken (-1 refuses), how many attempts in a row}.
using Script = QList<QPair<int, int>>;

// Tally of one scripted send. The callbacks in run() fill it while SendRetry::run() works, so the
// counts show what the retry rule really asked for; only outcome is what the rule itself returned.
struct Run {
    SendRetry::Outcome outcome;
    int attempts = 0;
    int pauses = 0;
    QList<int> statusAt; // the attempts that asked for the status
    qsizetype sent = 0;
};

// Plays the script as a socket to SendRetry::run(). Once the script is used up, an attempt takes
// everything that remains, so a script of refusals still ends in success unless the rule stops the
// send sooner.
Run run(const Script& script, qsizetype length, SendRetry::Count count, bool retryable = true,
        int connectedFor = -1)
{
    Run r;
    int step = 0, left = script.isEmpty() ? 0 : script[0].second;
    SendRetry::Steps steps;
    steps.send = [&](qsizetype offset, qsizetype remaining) {
        ++r.attempts;
        while (left == 0 && step + 1 < script.size())
            left = script[++step].second;
        const int taken = left > 0 ? script[step].first : int(remaining);
        if (left > 0)
            --left;
        // offset counts from the start of the send, so the last attempt that took something leaves
        // the running total here. A scripted count above what remains is cut to it.
        if (taken > 0)
            r.sent = offset + std::min<qsizetype>(taken, remaining);
        return taken;
    };
    // A negative connectedFor never loses the connection; 3 keeps it until three attempts have
    // been made, and 0 has none from the start.
    steps.usable = [&] { return connectedFor < 0 || r.attempts < connectedFor; };
    steps.worthRetrying = [&] { return retryable; };
    steps.pause = [&] { ++r.pauses; };
    steps.status = [&] { r.statusAt << r.attempts; };
    r.outcome = SendRetry::run(length, count, steps);
    return r;
}
} // namespace

Q_DECLARE_METATYPE(SendRetry::Outcome)
Q_DECLARE_METATYPE(SendRetry::Count)

class TestSendRetry : public QObject {
    Q_OBJECT
private slots:
    void outcomes_data()
    {
        using C = SendRetry::Count;
        using O = SendRetry::Outcome;
        QTest::addColumn<Script>("script");
        QTest::addColumn<C>("count");
        QTest::addColumn<bool>("retryable");
        QTest::addColumn<int>("connectedFor");
        QTest::addColumn<O>("outcome");
        QTest::addColumn<int>("attempts");
        QTest::addColumn<QList<int>>("statusAt");
        constexpr int Max = SendRetry::MaxTries, Status = SendRetry::StatusTries;
        const Script twoLongStalls{{-1, 30000}, {4, 1}, {-1, 30000}};
        // Six attempts for 10 bytes: two refused, 3 taken, 0 taken, 3 taken, then the script is
        // over and the last 4 go at once.
        QTest::newRow("taken in parts, refusals between")
            << Script{{-1, 2}, {3, 1}, {0, 1}, {3, 1}} << C::WholeSend << true << -1 << O::Sent << 6
            << QList<int>{};
        // Ten refusals beyond the limit, so the script cannot run out and turn the end into a
        // success.
        QTest::newRow("refused throughout: status at 25000, gives up at 50000")
            << Script{{-1, Max + 10}} << C::WholeSend << true << -1 << O::GaveUp << Max << QList<int>{Status};
        // 30000 refusals, one attempt that takes 4, then 20000 more refusals reach 50000 at
        // attempt 50001.
        QTest::newRow("refusals add up over the whole send")
            << twoLongStalls << C::WholeSend << true << -1 << O::GaveUp << Max + 1 << QList<int>{Status};
        // Neither stall reaches 50000 alone. 30000 + 1 + 30000 attempts and a last one for the
        // other 6 bytes make 60002; the second status comes 25000 refusals after attempt 30001.
        QTest::newRow("progress starts the count afresh")
            << twoLongStalls << C::SinceProgress << true << -1 << O::Sent << 60002
            << QList<int>{Status, 30001 + Status};
        QTest::newRow("a refusal retrying cannot help gives up at once")
            << Script{{-1, 5}} << C::WholeSend << false << -1 << O::GaveUp << 1 << QList<int>{};
        QTest::newRow("connection gone between attempts drops the rest")
            << Script{{-1, 10}} << C::WholeSend << true << 3 << O::Dropped << 3 << QList<int>{};
        QTest::newRow("no connection: no attempt")
            << Script{} << C::WholeSend << true << 0 << O::Dropped << 0 << QList<int>{};
    }

    void outcomes()
    {
        QFETCH(Script, script);
        QFETCH(SendRetry::Count, count);
        QFETCH(bool, retryable);
        QFETCH(int, connectedFor);
        const Run r = run(script, 10, count, retryable, connectedFor);
        QTEST(r.outcome, "outcome");
        QTEST(r.attempts, "attempts");
        QTEST(r.statusAt, "statusAt");
        // Other outcomes may stop partway, so the total is checked for Sent only.
        if (r.outcome == SendRetry::Outcome::Sent)
            QCOMPARE(r.sent, 10);
    }

    // A pause comes between a refusal and the next attempt only: none after the last one.
    void pausesOnlyBeforeAnotherAttempt()
    {
        const Run given = run({{-1, SendRetry::MaxTries}}, 10, SendRetry::Count::WholeSend);
        QCOMPARE(given.pauses, SendRetry::MaxTries - 1);
        const Run sent = run({{-1, 3}}, 10, SendRetry::Count::WholeSend);
        QCOMPARE(sent.pauses, 3);
        QCOMPARE(sent.attempts, 4);
    }
};

// The pause step only counts, so tens of thousands of retries need neither real waiting nor an
// event loop.
QTEST_APPLESS_MAIN(TestSendRetry)
#include "tst_sendretry.moc"
