// SPDX-License-Identifier: GPL-3.0-or-later
// Who may ring: the gate's decision for each policy, address book and caller address, and the
// rate of knocks one address is allowed, with one line per burst.
#include <IncomingCallGate.h>

#include <QTest>

using Policy = IncomingCallGate::Policy;
using Verdict = IncomingCallGate::Verdict;

// The data tables below carry these enums as columns, and addColumn and QFETCH pass them through
// Qt's meta-type system. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(Policy)
Q_DECLARE_METATYPE(Verdict)

namespace QTest {
// QCOMPARE calls this to print a verdict by name when a comparison fails.
template <> char* toString(const Verdict& v)
{
    // Indexed by the enum's numeric value, so the names must keep the order of the enumerators; a
    // verdict added without a name here would read past the end.
    static const char* const names[] = {"Ring", "MessagesOnly", "Refused", "TooOften"};
    // QCOMPARE frees the returned text with delete[], so it gets a heap copy and not a pointer to
    // the literal.
    return qstrdup(names[int(v)]);
}
} // namespace QTest

// Each test function builds its own gate, so no knock or address carries over from one row to the
// next. The time of a knock is an argument in milliseconds, which lets the rate tests span minutes
// without waiting.
class TestIncomingCallGate : public QObject {
    Q_OBJECT
private slots:
    void decision_data()
    {
        QTest::addColumn<Policy>("policy");
        QTest::addColumn<QStringList>("book");
        QTest::addColumn<QStringList>("localhostIs"); // what a look-up of "localhost" gave
        QTest::addColumn<QString>("caller");
        QTest::addColumn<bool>("answeringOn");
        QTest::addColumn<Verdict>("verdict");
        const QStringList none;
        // The blanks, brackets and mixed case are deliberate: the rows below expect the entries to
        // match callers spelt plainly.
        const QStringList book{" 192.0.2.7 ", "[2001:db8::5]", "LocalHost"};
        QTest::newRow("everyone: a stranger rings")
            << Policy::Everyone << none << none << "203.0.113.9" << false << Verdict::Ring;
        QTest::newRow("book: an address entry rings")
            << Policy::AddressBook << book << none << "192.0.2.7" << false << Verdict::Ring;
        QTest::newRow("book: the same address as IPv4-mapped IPv6")
            << Policy::AddressBook << book << none << "::ffff:192.0.2.7" << false << Verdict::Ring;
        QTest::newRow("book: IPv6 entry in brackets, caller spelt long")
            << Policy::AddressBook << book << none << "2001:0db8:0:0:0:0:0:5" << false << Verdict::Ring;
        // The name counts through the addresses reported for it: the entry is "LocalHost", the
        // look-up is filed under "localhost", and either of its two addresses may ring.
        QTest::newRow("book: a name's known address rings")
            << Policy::AddressBook << book << QStringList{"127.0.0.1", "::1"} << "::1" << false
            << Verdict::Ring;
        QTest::newRow("book: a name not looked up yet lets nobody in")
            << Policy::AddressBook << book << none << "127.0.0.1" << false << Verdict::Refused;
        // Under the address book policy a stranger does not fall through to the answering machine;
        // only the Nobody rows expect MessagesOnly.
        QTest::newRow("book: a stranger is refused, answering machine or not")
            << Policy::AddressBook << book << QStringList{"127.0.0.1"} << "127.0.0.2" << true
            << Verdict::Refused;
        QTest::newRow("book: an address that is no address")
            << Policy::AddressBook << book << none << "Error" << false << Verdict::Refused;
        QTest::newRow("nobody: refused while the machine is off")
            << Policy::Nobody << book << none << "192.0.2.7" << false << Verdict::Refused;
        QTest::newRow("nobody: the machine takes it")
            << Policy::Nobody << none << none << "203.0.113.9" << true << Verdict::MessagesOnly;
    }

    void decision()
    {
        QFETCH(Policy, policy);
        QFETCH(QStringList, book);
        QFETCH(QStringList, localhostIs);
        QFETCH(QString, caller);
        QFETCH(bool, answeringOn);
        QFETCH(Verdict, verdict);
        IncomingCallGate gate;
        gate.setPolicy(policy);
        gate.setAddressBook(book);
        // An empty column means the gate is never told of a look-up, which is the state the "not
        // looked up yet" row needs.
        if (!localhostIs.isEmpty())
            gate.setNameAddresses(QStringLiteral("localhost"), localhostIs);
        // The first knock on a fresh gate, so the rate limit cannot colour the verdict.
        const IncomingCallGate::Decision d = gate.knock(caller, 0, answeringOn);
        QCOMPARE(d.verdict, verdict);
        // Every verdict except Ring must come with a line, MessagesOnly included.
        QCOMPARE(d.logLine.isEmpty(), verdict == Verdict::Ring);
    }

    void settingWords_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<Policy>("policy");
        QTest::addColumn<QString>("written");
        QTest::newRow("missing") << QString() << Policy::Everyone << "everyone";
        QTest::newRow("book, any case and blanks") << " AddressBook " << Policy::AddressBook << "addressbook";
        QTest::newRow("nobody") << "nobody" << Policy::Nobody << "nobody";
        // An unknown word opens the gate to everyone, just as a missing setting does, and is
        // written back as "everyone".
        QTest::newRow("unknown word") << "friends" << Policy::Everyone << "everyone";
    }

    void settingWords()
    {
        QFETCH(QString, stored);
        QFETCH(Policy, policy);
        QFETCH(QString, written);
        QCOMPARE(IncomingCallGate::policyFrom(stored), policy);
        QCOMPARE(IncomingCallGate::settingOf(policy), written);
    }

    // A name dropped from the book no longer lets its addresses in.
    void removedNameForgotten()
    {
        IncomingCallGate gate;
        gate.setPolicy(Policy::AddressBook);
        gate.setAddressBook({"friend.example"});
        gate.setNameAddresses("Friend.Example", {"198.51.100.4"});
        QVERIFY(gate.inAddressBook("198.51.100.4"));
        // Setting the book again must keep the addresses of names still in it, since no new
        // look-up is reported here.
        gate.setAddressBook({"friend.example", "other.example"}); // re-read: still known
        QVERIFY(gate.inAddressBook("198.51.100.4"));
        gate.setAddressBook({"other.example"});
        QVERIFY(!gate.inAddressBook("198.51.100.4"));
    }

    // Knocks from one address, each "time:count" (count knocks at that time in ms), and what the
    // last of them gets; lines counts the System Messages lines of the whole run.
    void rate_data()
    {
        QTest::addColumn<QStringList>("knocks");
        QTest::addColumn<Verdict>("last");
        QTest::addColumn<int>("lines");
        QTest::newRow("ten at once ring") << QStringList{"0:10"} << Verdict::Ring << 0;
        QTest::newRow("the eleventh is closed, one line") << QStringList{"0:11"} << Verdict::TooOften << 1;
        QTest::newRow("a hundred in a second: one line")
            << QStringList{"0:50", "999:50"} << Verdict::TooOften << 1;
        // The knocks turned away at 0 must not push back the next chance: ten used up the
        // allowance, and by 6000 ms one more is free.
        QTest::newRow("six seconds after the flood, one more rings")
            << QStringList{"0:100", "6000:1"} << Verdict::Ring << 1;
        // The ring at 6000 uses up that one place, so 6001 is closed; a single ring in between
        // does not end the burst, hence no second line.
        QTest::newRow("the flood keeps on: closed again, the burst still one line")
            << QStringList{"0:100", "6000:1", "6001:1"} << Verdict::TooOften << 1;
        QTest::newRow("a new burst after a quiet minute is told again")
            << QStringList{"0:11", "70000:11"} << Verdict::TooOften << 2;
        QTest::newRow("one a minute for long rings always")
            << QStringList{"0:1", "60000:1", "120000:1", "180000:1"} << Verdict::Ring << 0;
    }

    void rate()
    {
        QFETCH(QStringList, knocks);
        QFETCH(Verdict, last);
        QFETCH(int, lines);
        // One gate serves the whole row, so the knocks add up.
        IncomingCallGate gate;
        Verdict got = Verdict::Ring;
        int logged = 0;
        for (const QString& k : knocks) {
            // "6000:1" splits into the time 6000 and the count 1.
            const QStringList f = k.split(u':');
            for (int i = 0; i < f[1].toInt(); ++i) {
                const IncomingCallGate::Decision d =
                    gate.knock(QStringLiteral("127.0.0.2"), f[0].toLongLong(), false);
                // Overwritten by each knock, so only the verdict of the last one is compared.
                got = d.verdict;
                logged += !d.logLine.isEmpty();
            }
        }
        QCOMPARE(got, last);
        QCOMPARE(logged, lines);
        // Another address is not held up by this one's flood.
        QCOMPARE(gate.knock(QStringLiteral("127.0.0.1"), 1000, false).verdict, Verdict::Ring);
    }

    // A flood from ever new addresses keeps the memory bounded and still lets a known caller ring.
    void manyAddressesBounded()
    {
        IncomingCallGate gate;
        for (int i = 0; i < 5000; ++i)
            gate.knock(QStringLiteral("10.0.%1.%2").arg(i / 256).arg(i % 256), i, false);
        for (int i = 0; i < 10; ++i)
            QCOMPARE(gate.knock(QStringLiteral("192.0.2.1"), 5000, false).verdict, Verdict::Ring);
        // The eleventh knock is still closed, so the flood has not made the gate lose count of
        // this caller.
        QCOMPARE(gate.knock(QStringLiteral("192.0.2.1"), 5000, false).verdict, Verdict::TooOften);
    }
};

QTEST_GUILESS_MAIN(TestIncomingCallGate)
#include "tst_incomingcallgate.moc"
