// SPDX-License-Identifier: GPL-3.0-or-later
// Two call sessions in one process, each with its own sockets, state, services and platform
// context: one answers, the other calls it over loopback, and each keeps its own view of the
// call, its own settings file and its own System Messages.
#include <ProgramSide.h>

#include <ChatService.h>
#include <ExitAfterTests.h>
#include <ServiceChannels.h>

#include <QApplication>
#include <QTest>

class TestCallSession : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { VELNARO_SKIP_UNLESS_CALLS_POSSIBLE(false); }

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

    // Each side introduces itself with the name in its own settings file, and each logs only the
    // control messages it received itself.
    void sessionsKeepTheirOwnSettingsAndLogs()
    {
        auto answerer = ProgramSide::serving();
        QVERIFY(answerer);
        ProgramSide caller;
        QVERIFY(caller.platform.settings.path() != answerer->platform.settings.path());
        caller.platform.setStartup(QStringLiteral("usernm"), QStringLiteral("Ann"));
        caller.platform.setStartup(QStringLiteral("email"), QStringLiteral("ann@example.org"));
        answerer->platform.setStartup(QStringLiteral("usernm"), QStringLiteral("Bea"));
        answerer->platform.setStartup(QStringLiteral("email"), QStringLiteral("bea@example.org"));
        caller.view.soundTicked = answerer->view.soundTicked = false;

        caller.core->ActionButton_Click();
        QTRY_COMPARE(caller.view.remoteName, QStringLiteral("Bea"));
        QTRY_COMPARE(answerer->view.remoteName, QStringLiteral("Ann"));
        QCOMPARE(caller.view.remoteEmail, QStringLiteral("bea@example.org"));
        QCOMPARE(answerer->view.remoteEmail, QStringLiteral("ann@example.org"));
        QVERIFY(caller.platform.logged(QStringLiteral("MyInfoBea$$bea@example.org")));
        QVERIFY(!caller.platform.logged(QStringLiteral("MyInfoAnn$$")));
        QVERIFY(answerer->platform.logged(QStringLiteral("MyInfoAnn$$ann@example.org")));
        QVERIFY(!answerer->platform.logged(QStringLiteral("MyInfoBea$$")));
        // Neither wrote into the other's file.
        QCOMPARE(SettingsStore(caller.platform.settings.path())
                     .GetSetting(QStringLiteral("Startup"), QStringLiteral("usernm")),
                 QStringLiteral("Ann"));
        QCOMPARE(SettingsStore(answerer->platform.settings.path())
                     .GetSetting(QStringLiteral("Startup"), QStringLiteral("usernm")),
                 QStringLiteral("Bea"));
        caller.core->ResetConnection(false);
        QTRY_VERIFY(answerer->state().ControlDown);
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
