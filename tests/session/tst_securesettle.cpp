// SPDX-License-Identifier: GPL-3.0-or-later
// How two call sessions settle their call: plain when one of them cannot encrypt (a copy without
// a key pair answers the other's offer as an older copy does, the offering side settles at once,
// not at its deadline, and lets go of its control connection's security, and the call goes on),
// and encrypted, where a burst on the control connection that opens to far more than one read is
// read whole and in order.
#include <ProgramSide.h>

#include <CallSecurity.h>
#include <ChatService.h>
#include <ExitAfterTests.h>

#include <QApplication>
#include <QTest>

#include <algorithm>

class TestSecureSettle : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { VELNARO_SKIP_UNLESS_CALLS_POSSIBLE(false); }

    void withoutKeyPairTheCallSettlesPlainAtOnce_data()
    {
        QTest::addColumn<bool>("callerHasKeys");
        QTest::newRow("the answerer has no key pair") << true;
        QTest::newRow("the caller has no key pair") << false;
    }

    void withoutKeyPairTheCallSettlesPlainAtOnce()
    {
        QFETCH(bool, callerHasKeys);
        const QByteArray noKeyPair = "not a key pair";
        auto answerer = std::make_unique<ProgramSide>(callerHasKeys ? noKeyPair : QByteArray());
        answerer->serve();
        ProgramSide caller(callerHasKeys ? QByteArray() : noKeyPair);
        ProgramSide& offering = callerHasKeys ? caller : *answerer;
        ProgramSide& keyless = callerHasKeys ? *answerer : caller;
        QVERIFY(offering.core->security().hasIdentity() && !keyless.core->security().hasIdentity());
        // Far past the test's own time limit: settling plain here is the answer, not the deadline.
        offering.core->security().setDeadline(600000);
        caller.view.soundTicked = answerer->view.soundTicked = false;
        caller.core->ActionButton_Click();

        QTRY_COMPARE(offering.core->security().state(), CallSecurity::State::Plain);
        QVERIFY(offering.platform.logged(QStringLiteral("Not encrypted: the peer's program cannot encrypt")));
        QVERIFY(keyless.platform.logged(QStringLiteral("Not encrypted: this copy has no key pair")));
        QCOMPARE(keyless.core->security().state(), CallSecurity::State::Plain);
        // The answer is an older copy's to a word it does not know: "MSGUnknown" and the body
        // without its last ten characters.
        const QStringList heard = keyless.platform.messages.lines();
        const auto offer = std::find_if(heard.begin(), heard.end(),
                                        [](const QString& line) { return line.startsWith(u"Secure "); });
        QVERIFY(offer != heard.end());
        QVERIFY(offering.platform.messages.lines().contains(QStringLiteral("MSGUnknown") +
                                                            offer->left(offer->size() - 10)));
        QVERIFY(!offering.platform.logged(QStringLiteral("Secure ")));
        // Settled plain, the offering side's control connection no longer passes through a
        // security that looks for the switch in every read.
        WireletControl* control = offering.core->controlSocket();
        QVERIFY(control);
        QTRY_VERIFY(!control->isSecured());

        // The call goes on plain both ways.
        caller.core->Chat_Click();
        QTRY_VERIFY(caller.chat->isOpen() && answerer->chat->isOpen());
        QVERIFY(!caller.sockets.Sock3->isSecured() && !answerer->sockets.Sock3->isSecured());
        caller.core->ResetConnection(false);
        QTRY_VERIFY(answerer->state().ControlDown);
    }

    void aBurstOnTheEncryptedControlIsReadWhole()
    {
        auto answerer = ProgramSide::serving();
        QVERIFY(answerer);
        ProgramSide caller;
        caller.view.soundTicked = answerer->view.soundTicked = false;
        caller.core->ActionButton_Click();
        QTRY_COMPARE(caller.core->security().state(), CallSecurity::State::Encrypted);
        QTRY_COMPARE(answerer->core->security().state(), CallSecurity::State::Encrypted);
        // 600 frames of 1.4 kB go as a few kilobytes of packed records.
        constexpr int Burst = 600;
        for (int n = 0; n < Burst; ++n)
            caller.core->SendCommand(QStringLiteral("Delay%1").arg(n));
        auto answers = [&] {
            QStringList got;
            for (const QString& line : caller.platform.messages.lines())
                if (line.startsWith(u"TimeReturn"))
                    got += line;
            return got;
        };
        QTRY_COMPARE(answers().size(), Burst);
        const QStringList got = answers();
        for (int n = 0; n < Burst; ++n)
            QCOMPARE(got[n], QStringLiteral("TimeReturn%1").arg(n));
        QVERIFY(caller.core->lifecycle().callIsUp() && answerer->core->lifecycle().callIsUp());
        caller.core->ResetConnection(false);
        QTRY_VERIFY(answerer->state().ControlDown);
    }
};

int main(int argc, char** argv)
{
    return execAndExit<QApplication, TestSecureSettle>(argc, argv);
}

#include "tst_securesettle.moc"
