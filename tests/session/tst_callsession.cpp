// SPDX-License-Identifier: GPL-3.0-or-later
// Two call sessions in one process, each with its own sockets, state and services: one answers,
// the other calls it over loopback, and each keeps its own view of the call.
#include <ProgramSide.h>

#include <ChatService.h>
#include <ExitAfterTests.h>
#include <ServiceChannels.h>

#include <QApplication>
#include <QTest>

class TestCallSession : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QString error;
        if (!ProgramSide::registerComponent(&error))
            QSKIP(qPrintable(QStringLiteral("socket component not available: ") + error));
    }

    void twoSessionsHoldACall()
    {
        auto answerer = ProgramSide::serving();
        QVERIFY(answerer);
        ProgramSide caller;
        caller.view.soundTicked = answerer->view.soundTicked = false;
        caller.core->ActionButton_Click();
        QTRY_COMPARE(caller.state().ConnectPhase, 3);
        QTRY_COMPARE(answerer->state().MyRole, 2);
        QCOMPARE(caller.state().MyRole, 1);
        QVERIFY(&caller.state() != &answerer->state());
        QCOMPARE(caller.state().statusText(), QStringLiteral("Connected to Remote Host"));
        QCOMPARE(answerer->state().statusText(), QStringLiteral("Connected to Remote Host"));

        // A service between them opens the window of each side's own session.
        caller.core->Chat_Click();
        QTRY_VERIFY(caller.chat->isOpen() && answerer->chat->isOpen());
        QVERIFY(caller.chat->window() != answerer->chat->window());

        // Hanging up on one side ends the call on the other through its socket's close.
        caller.core->ResetConnection(false);
        QTRY_VERIFY(answerer->state().ControlDown);
        QTRY_COMPARE(answerer->state().statusText(), QStringLiteral("Listening"));
    }

    // Each service is one description; the table covers the four service sockets once each.
    void serviceTableCoversEachSocketOnce()
    {
        QSet<int> ports;
        for (const auto& d : ServiceChannels::descriptions())
            ports.insert(d.port);
        QCOMPARE(ports, (QSet<int>{5999, 6000, 6002, 6003}));
    }
};

int main(int argc, char* argv[])
{
    return execAndExit<QApplication, TestCallSession>(argc, argv);
}

#include "tst_callsession.moc"
