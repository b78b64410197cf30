// SPDX-License-Identifier: GPL-3.0-or-later
// The directory window: its layout and server list without a network, and against a real IRC
// server (ngircd on loopback in this test's own network namespace) with a raw-socket second
// client that joins and leaves #VLN.
#include <FakeView.h>
#include <RawPeer.h>

#include <Dialogs.h>
#include <DirectoryWindow.h>
#include <HelpViewer.h>
#include <IrcDirectory.h>
#include <IrcLineFramer.h>
#include <SettingsStore.h>
#include <SystemMessages.h>
#include <TestPlatform.h>
#include <WireletControl.h>

#include <wirelet/host.h>

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

namespace {
// Used by the probe and the second client. The port in the conf text below is written out by hand,
// so the two must be changed together.
constexpr int IrcPort = 6667;

// A scratch ngircd on 127.0.0.1:6667, stopped by its PID when the test ends.
class TestIrcServer {
public:
    // Returns true only after the server has taken a TCP connection, so a caller may dial it at
    // once. The tests turn a false into a skip, with why as its text.
    bool start(QString* why)
    {
        // With directories given, findExecutable searches those alone and not PATH, where the sbin
        // directory is often left out for ordinary users.
        const QString program = QStandardPaths::findExecutable(
            QStringLiteral("ngircd"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")});
        if (program.isEmpty()) {
            *why = QStringLiteral("ngircd is not installed");
            return false;
        }
        QFile conf(m_dir.filePath(QStringLiteral("ngircd.conf")));
        if (!conf.open(QIODevice::WriteOnly))
            return false;
        conf.write("[Global]\nName = irc.test.local\nInfo = test\nAdminInfo1 = test\nAdminInfo2 = test\n"
                   "AdminEMail = test@test.local\nListen = 127.0.0.1\nPorts = 6667\n"
                   "[Limits]\nMaxConnectionsIP = 0\n"
                   "[Options]\nPAM = no\nDNS = no\nIdent = no\n");
        // Closing flushes the buffered text, so ngircd finds the whole file when it starts.
        conf.close();
        // With both channels merged, the readAll below also returns what ngircd wrote to its error
        // output.
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        // -n keeps ngircd in the foreground. Were it to detach, m_process would see its child end
        // and the destructor would have no server left to stop.
        m_process.start(program, {QStringLiteral("-n"), QStringLiteral("-f"), conf.fileName()});
        if (!m_process.waitForStarted(5000)) {
            *why = QStringLiteral("ngircd did not start");
            return false;
        }
        // Up once it takes a connection.
        RawPeer probe;
        (void)QTest::qWaitFor([&] { return probe.connect(IrcPort); }, 5000);
        if (!probe.isOpen())
            *why = QStringLiteral("ngircd does not listen: ") + QString::fromLocal8Bit(m_process.readAll());
        return probe.isOpen();
    }
    ~TestIrcServer()
    {
        // Asks politely first, kills after five seconds, then waits again to collect the process.
        // The wait matters because the next test starts another server on the same fixed port.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000))
                m_process.kill();
            m_process.waitForFinished(2000);
        }
    }

private:
    // Declared before m_process and so destroyed after it: the directory with the conf outlives
    // the process that was given it.
    QTemporaryDir m_dir;
    QProcess m_process;
};

// Reads the model afresh on each call, so it can stand inside a QTRY macro and see rows come and
// go. In these tests column 0 is the name, 1 the address and 2 the full nick!user@host.
QStringList rowTexts(const QTreeView* list, int column)
{
    QStringList out;
    for (int r = 0; r < list->model()->rowCount(); ++r)
        out << list->model()->index(r, column).data().toString();
    return out;
}
} // namespace

// Each test gets its own settings file, dialogs and view from init, but the window is made only
// when the test calls openWindow, so that it can save settings first. Clicks go through the real
// buttons; results are read from the widgets, the scripted dialogs, the fake view and, where there
// is one, the bytes at the other end of the socket.
class TestDirectory : public QObject {
    Q_OBJECT

private:
    // One directory serves the whole run; m_run keeps the tests' settings files in it apart.
    QTemporaryDir m_dir;
    std::unique_ptr<SettingsStore> m_store;
    std::unique_ptr<ScriptedDialogs> m_dialogs;
    FakeView m_view;
    SystemMessages m_messages;
    // It is given the view, store, dialogs and messages above. Cleanup destroys it before the next
    // init replaces any of them.
    std::unique_ptr<IrcDirectory> m_directory;
    int m_run = 0;

    // Call it after saving the settings the window should start with. The pointer belongs to
    // m_directory and dies with the window, so a test that expects the window to close must hold
    // it in a QPointer.
    DirectoryWindow* openWindow()
    {
        m_directory = std::make_unique<IrcDirectory>(m_view, *m_store, *m_dialogs, m_messages);
        m_directory->open();
        return m_directory->window();
    }

private slots:
    void initTestCase() { VELNARO_SKIP_UNLESS_CALLS_POSSIBLE(false); }
    void init()
    {
        // The counter goes up first, so the files are s1.ini, s2.ini and so on, and each test, or
        // each data row, begins with no settings.
        m_store = std::make_unique<SettingsStore>(m_dir.filePath(QStringLiteral("s%1.ini").arg(++m_run)));
        m_dialogs = std::make_unique<ScriptedDialogs>();
        // m_messages is not renewed here, so a test that reads it has to clear it first.
        m_view = FakeView();
    }
    void cleanup() { m_directory.reset(); }

    void opensLaidOutWithTheServerList()
    {
        DirectoryWindow* w = openWindow();
        QVERIFY(w);
        QCOMPARE(w->windowTitle(), QStringLiteral("Server"));
        QVERIFY(w->socket()->isValid());
        // First start: the 13 built-in servers, sorted, the first selected.
        QCOMPARE(w->serverBox()->count(), 13);
        QCOMPARE(w->serverBox()->currentIndex(), 0);
        QStringList entries;
        for (int i = 0; i < w->serverBox()->count(); ++i)
            entries << w->serverBox()->itemText(i);
        QStringList sorted = entries;
        // Sorts a copy and compares it with the original, which passes only if the box was already
        // in this order, ignoring case.
        sorted.sort(Qt::CaseInsensitive);
        QCOMPARE(entries, sorted);
        QCOMPARE(w->userList()->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Name"));
        QCOMPARE(w->userList()->model()->headerData(2, Qt::Horizontal).toString(),
                 QStringLiteral("Nick Name"));
        QCOMPARE(w->statusPanel()->text(), QStringLiteral("Idle"));
        QCOMPARE(w->connectButton()->text(), QStringLiteral("&Connect"));
        // Before the first connection both buttons are enabled; after a disconnect they are not,
        // as loginListFollowAndTransfer checks.
        QVERIFY(w->refreshButton()->isEnabled() && w->transferButton()->isEnabled());

        QTest::mouseClick(w->helpButton(), Qt::LeftButton);
        QCOMPARE(HelpViewer::instance().currentTitle(), QStringLiteral("IRC server and directory"));

        // Transfer with nothing selected only says so.
        ScriptedDialogs& dialogs = *m_dialogs;
        QTest::mouseClick(w->transferButton(), Qt::LeftButton);
        // Comparing the whole list also shows that exactly one dialog came up.
        QCOMPARE(dialogs.texts(), QStringList{QStringLiteral("Select an item")});
        QVERIFY(m_view.hostName.isEmpty());

        // Exit drops the window; the next open makes a fresh one.
        QPointer<DirectoryWindow> first(w);
        QTest::mouseClick(w->exitButton(), Qt::LeftButton);
        // The QPointer turns null when the window is really destroyed. The retry runs the event
        // loop, so a deferred deletion passes too.
        QTRY_VERIFY(!first);
        QVERIFY(!m_directory->window());
        m_directory->open();
        QVERIFY(m_directory->window());
        QCOMPARE(m_directory->window()->serverBox()->count(), 13);
    }

    // A raw-socket server: the login bytes on the wire, a PING answered, and a reply the
    // parser cannot take apart (or a line that never ends) reported and the window closed.
    void rawServerSeesLoginAndBadInputClosesTheWindow_data()
    {
        QTest::addColumn<QByteArray>("bad");
        QTest::newRow("a WHO reply short of its words") << QByteArray(":s 352 me #VLN ~u\r\n");
        QTest::newRow("a WHOIS reply short of its words") << QByteArray(":s 311 me nick\r\n");
        // No line end ever comes, so the length alone has to trigger the error.
        QTest::newRow("a line that never ends") << QByteArray(IrcLineFramer::MaxLineBytes + 10, 'x');
    }
    void rawServerSeesLoginAndBadInputClosesTheWindow()
    {
        QFETCH(QByteArray, bad);
        RawPeer server;
        const int port = server.listen();
        QVERIFY(port > 0);
        // Saved before the window opens. The name comes back as the last field of the USER line
        // compared below.
        m_store->SaveSetting(QStringLiteral("Startup"), QStringLiteral("usernm"), QStringLiteral("Ann"));
        // Bad input destroys the window during the test, and the QPointer is what makes the later
        // check for that possible.
        QPointer<DirectoryWindow> w = openWindow();
        w->serverBox()->setEditText(QStringLiteral("127.0.0.1 :%1").arg(port));
        QTest::mouseClick(w->connectButton(), Qt::LeftButton);
        QVERIFY(server.accept());
        QTRY_COMPARE(w->statusPanel()->text(), QStringLiteral("IRC Connected"));
        // The login follows the connected status after a delay. WHO is its last line, so once that
        // has come in the exact comparison below sees the whole login.
        QTRY_VERIFY_WITH_TIMEOUT(server.drain().endsWith("WHO #VLN\r\n"), 5000);
        // The nick is random here, so the expected bytes are built from the one the client drew.
        const QByteArray nick = w->client().nick().toLatin1();
        QCOMPARE(nick.size(), 9);
        const QByteArray login = "NICK " + nick + "\r\nUSER xvln " + w->socket()->HostName().toLatin1() +
                                 " 127.0.0.1 :Ann\r\nJOIN #VLN\r\nWHO #VLN\r\n";
        QCOMPARE(server.received, login);

        server.received.clear();
        QVERIFY(server.send("PING :irc.raw\r\n"));
        QTRY_COMPARE(server.drain(), QByteArray("pong :irc.raw\r\n"));

        ScriptedDialogs& dialogs = *m_dialogs;
        // A good row goes ahead in the same send, so the window has to close even though part of
        // the arrival was valid.
        QVERIFY(server.send(":s 352 me #VLN ~b 10.0.0.2 s Bob H :0 Bob\r\n" + bad));
        QTRY_VERIFY(!w);
        QCOMPARE(dialogs.texts(), QStringList{QStringLiteral("Transmission error has occured")});
        // Checks at the server's end that the connection itself is gone, not only the window.
        QTRY_VERIFY(server.peerClosed());
        QVERIFY(!m_directory->window());
    }

    void loginListFollowAndTransfer()
    {
        TestIrcServer server;
        QString why;
        if (!server.start(&why))
            QSKIP(qPrintable(why));
        // One server kept as it is; typed without spaces around the colon.
        m_store->SaveSetting(QStringLiteral("IRCServers"), QStringLiteral("localhost"), QStringLiteral("1"));
        DirectoryWindow* w = openWindow();
        // A single stored server is enough to keep the 13 built-in ones out of the box.
        QCOMPARE(w->serverBox()->count(), 1);
        QCOMPARE(w->serverBox()->currentText(), QStringLiteral("localhost : 1"));
        w->serverBox()->setEditText(QStringLiteral("127.0.0.1:6667"));
        // The client logs lines only while its window is active, and the check for 352 in the log
        // needs that.
        QVERIFY(QTest::qWaitForWindowActive(w));

        QTest::mouseClick(w->connectButton(), Qt::LeftButton);
        QTRY_COMPARE(w->statusPanel()->text(), QStringLiteral("IRC Connected"));
        QCOMPARE(w->connectButton()->text(), QStringLiteral("&Disconnect"));
        // Logged in with the server's default nick length: the WHO reply lists ourselves.
        QTRY_COMPARE_WITH_TIMEOUT(rowTexts(w->userList(), 2).size(), 1, 10000);
        const QString ownNick = w->client().nick();
        // The ! ends the nick, so a longer nick that merely begins with ours does not match.
        QVERIFY2(rowTexts(w->userList(), 2).first().startsWith(ownNick + QLatin1Char('!')),
                 qPrintable(rowTexts(w->userList(), 2).first()));
        QVERIFY(w->messageLog()->toPlainText().contains(QStringLiteral(" 352 ")));

        // A second client joins: its row arrives through WHOIS, with its address.
        RawPeer peer;
        QVERIFY(peer.connect(IrcPort));
        QVERIFY(peer.send("NICK peer1\r\nUSER pu 0 * :Peer One\r\nJOIN #VLN\r\n"));
        QTRY_COMPARE_WITH_TIMEOUT(rowTexts(w->userList(), 2).size(), 2, 10000);
        QCOMPARE(rowTexts(w->userList(), 2).last(), QStringLiteral("peer1!~pu@127.0.0.1"));
        QCOMPARE(rowTexts(w->userList(), 0).last(), QStringLiteral("Peer One"));
        QCOMPARE(rowTexts(w->userList(), 1).last(), QStringLiteral("127.0.0.1"));

        // Transfer hands the Address, not the name or nick, to the main window's host box.
        w->userList()->setCurrentIndex(w->userList()->model()->index(1, 0));
        QTest::mouseClick(w->transferButton(), Qt::LeftButton);
        QCOMPARE(m_view.hostName, QStringLiteral("127.0.0.1"));
        QCOMPARE(m_view.hostFocus, 1);

        // It leaves: its row goes, ours stays.
        QVERIFY(peer.send("PART #VLN :bye\r\n"));
        QTRY_COMPARE_WITH_TIMEOUT(rowTexts(w->userList(), 2).size(), 1, 10000);
        QVERIFY(rowTexts(w->userList(), 2).first().startsWith(ownNick + QLatin1Char('!')));

        // Refresh asks again; disconnecting parts the channel and sends no QUIT.
        QTest::mouseClick(w->refreshButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(rowTexts(w->userList(), 2).size(), 1, 10000);
        // The second client left above and must be back in the channel, because a server passes a
        // PART on only to the channel's members.
        QVERIFY(peer.send("JOIN #VLN\r\n"));
        peer.received.clear();
        QTest::mouseClick(w->connectButton(), Qt::LeftButton);
        QCOMPARE(w->statusPanel()->text(), QStringLiteral("Idle"));
        QCOMPARE(w->connectButton()->text(), QStringLiteral("&Connect"));
        QVERIFY(!w->refreshButton()->isEnabled() && !w->transferButton()->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(peer.drain().contains(" PART #VLN"), 10000);
        QVERIFY(!peer.received.contains("QUIT"));
    }

    // Two copies behind one address (the same private address at two homes looks like this to
    // the server) both log in and list each other.
    void twoUsersOfOneAddressSeeEachOther()
    {
        TestIrcServer server;
        QString why;
        if (!server.start(&why))
            QSKIP(qPrintable(why));
        m_store->SaveSetting(QStringLiteral("IRCServers"), QStringLiteral("127.0.0.1"),
                             QStringLiteral("6667"));
        // Declared after server and so destroyed first: this window is gone before ngircd is
        // stopped.
        IrcDirectory otherDirectory(m_view, *m_store, *m_dialogs, m_messages);
        otherDirectory.open();
        DirectoryWindow* other = otherDirectory.window();
        DirectoryWindow* w = openWindow();
        // Both connect without waiting for each other, so the two logins overlap.
        QTest::mouseClick(other->connectButton(), Qt::LeftButton);
        QTest::mouseClick(w->connectButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(rowTexts(other->userList(), 2).size(), 2, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(rowTexts(w->userList(), 2).size(), 2, 10000);
        QVERIFY(w->client().nick() != other->client().nick());
        for (DirectoryWindow* window : {w, other}) {
            QCOMPARE(window->statusPanel()->text(), QStringLiteral("IRC Connected"));
            // The addresses are equal, so only the nicks tell the two rows apart.
            QCOMPARE(rowTexts(window->userList(), 1), (QStringList{"127.0.0.1", "127.0.0.1"}));
            const QString nicks = rowTexts(window->userList(), 2).join(u' ');
            QVERIFY2(nicks.contains(w->client().nick() + u'!') &&
                         nicks.contains(other->client().nick() + u'!'),
                     qPrintable(nicks));
        }
    }

    // A server that refuses, a name that does not resolve and a server that sends ERROR and
    // closes: the window's status and System Messages say so.
    void failuresShowTheirMessage_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("status");
        QTest::newRow("refused") << "refused"
                                 << "Cannot connect: Error: WSAECONNREFUSED, the attempt to "
                                    "connect was forecefully rejected.";
        QTest::newRow("unknown host") << "unknown"
                                      << "Host not found: no-such-host.invalid";
        QTest::newRow("ERROR :Closing link") << "error"
                                             << "Disconnected: Closing link: (x@127.0.0.1) [Banned]";
    }
    void failuresShowTheirMessage()
    {
        QFETCH(QString, how);
        QFETCH(QString, status);
        // The messages are shared by all tests and init does not empty them.
        m_messages.clear();
        DirectoryWindow* w = openWindow();
        RawPeer server;
        if (how == "refused") {
            // Listening and closing again yields a port that was free a moment ago and has no
            // listener now, so the connection is refused.
            RawPeer probe;
            const int port = probe.listen();
            probe.close();
            w->serverBox()->setEditText(QStringLiteral("127.0.0.1 : %1").arg(port));
        } else if (how == "unknown") {
            // The .invalid domain is reserved and does not resolve.
            w->serverBox()->setEditText(QStringLiteral("no-such-host.invalid : 6667"));
        } else {
            const int port = server.listen();
            w->serverBox()->setEditText(QStringLiteral("127.0.0.1 : %1").arg(port));
        }
        QTest::mouseClick(w->connectButton(), Qt::LeftButton);
        if (how == "error") {
            QVERIFY(server.accept());
            // Waiting for the last login line makes the ERROR arrive on a finished login, so the
            // expected status is Disconnected and not a failed connection.
            QTRY_VERIFY_WITH_TIMEOUT(server.drain().contains("WHO #VLN\r\n"), 5000);
            QVERIFY(server.send("ERROR :Closing link: (x@127.0.0.1) [Banned]\r\n"));
            server.close();
        }
        QTRY_COMPARE_WITH_TIMEOUT(w->statusPanel()->text(), status, 10000);
        QCOMPARE(w->connectButton()->text(), QStringLiteral("&Connect"));
        const QString said = m_messages.lines().join(u'\n');
        // Cuts the status after its first colon and space: "Host not found: no-such-host.invalid"
        // leaves "no-such-host.invalid". The System Messages line is worded differently in front,
        // so only this reason is looked for.
        QVERIFY2(said.contains(status.mid(status.indexOf(u':') + 2)), qPrintable(said));
    }
};

// The tests open real widgets, so they need the full application object that this macro creates.
QTEST_MAIN(TestDirectory)
#include "tst_directory.moc"
