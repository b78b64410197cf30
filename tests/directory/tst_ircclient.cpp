// SPDX-License-Identifier: GPL-3.0-or-later
// The IRC client over a scripted window: the login lines in order, what each received line
// class does, the log only while the window is active, disconnecting and the server's close,
// and the lines that end the connection as a transmission error.
#include "IrcClient.h"

#include <QSignalSpy>
#include <QTest>

namespace {
// Stands in for the window and its socket: it opens nothing and only records what the client asks
// for. Socket events do not come from here; the tests raise them by calling the client's
// SockServer methods.
class FakeHost : public IrcClientHost {
public:
    // The text of the server box, read through serverEntry, so a test that wants another server
    // changes it before Connect_Click.
    QString entry = QStringLiteral("irc.test.local : 6667");
    bool active = true;
    QStringList sent;
    QStringList calls; // connect, close, and the connection states shown
    // Replaced whole by each showLog, so it holds the complete text last shown and not a sum of
    // updates.
    QString log;
    int errors = 0;
    QStringList lookedUp;
    // Empty until the client has asked for a look-up. The test calls it to decide when the answer
    // comes and what it is.
    std::function<void(bool, const QString&)> lookUpDone;
    QStringList messages; // to System Messages

    QString serverEntry() const override { return entry; }
    QString localHostName() override { return QStringLiteral("deskhost"); }
    QString userName() override { return QStringLiteral("Ann Example"); }
    void connectSocket(const QString& host, int port) override
    {
        calls << QStringLiteral("connect %1 %2").arg(host).arg(port);
    }
    // Does not answer by itself, so the client is also seen in the state where the look-up is
    // still open.
    void lookUp(const QString& name, std::function<void(bool, const QString&)> done) override
    {
        lookedUp << name;
        lookUpDone = std::move(done);
    }
    void systemMessage(const QString& text) override { messages << text; }
    void sendLine(const QString& line) override { sent << line; }
    void closeSocket() override { calls << QStringLiteral("close"); }
    bool isActive() const override { return active; }
    // A fixed time lets the tests compare log text exactly.
    QString logTime() const override { return QStringLiteral("12:00:00"); }
    void showLog(const QString& text) override { log = text; }
    // State and status go into the same list as connect and close, so one comparison checks their
    // order too.
    void showConnection(bool connected, const QString& status) override
    {
        calls << (connected ? QStringLiteral("shown connected, ") : QStringLiteral("shown disconnected, ")) +
                     status;
    }
    void transmissionError() override { ++errors; }
};

// The nicks the client's random source below gives, in order.
const QString nick1 = QStringLiteral("vaaaaaaaa"), nick2 = QStringLiteral("vbaaaaaaa");
// One entry for each sendLine call, in the order needed: the name before the join, the join before
// the WHO. The USER line carries the host name, the server from the entry without its port, and
// the user name, all as FakeHost gives them.
const QStringList login{"NICK " + nick1 + "\r\n", "USER xvln deskhost irc.test.local :Ann Example\r\n",
                        "JOIN #VLN\r\n", "WHO #VLN\r\n"};
const QByteArray whoBob = ":s 352 me #VLN ~bob 10.0.0.7 s Bob H :0 Bob B\r\n";
const QByteArray whoCy = ":s 352 me #VLN ~cy 10.0.0.8 s Cy H :0 Cy C\r\n";
} // namespace

// Plays the server by handing bytes to SockServer_OnReceive, which returns false when they end the
// connection as a transmission error. Lines up to one slice are handled within the call, so most
// checks follow directly; only the login timer and long backlogs need the event loop.
class TestIrcClient : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<FakeHost> m_host;
    // Declared after m_host and so destroyed before it, since the client works through a reference
    // to the host.
    std::unique_ptr<IrcClient> m_client;

    // Connected and logged in, with the sent lines and calls forgotten.
    void loggedIn()
    {
        // Calls the timer's handler directly instead of waiting out the second. The handler also
        // stops the timer, so tests may take an active login timer afterwards as a newly started
        // one.
        m_client->SockServer_Connected();
        m_client->Timer1_Timer();
        m_host->sent.clear();
        m_host->calls.clear();
    }
    // The nickName field holds the full nick!user@host, which is the form the expected lists use.
    QStringList nicks() const
    {
        QStringList out;
        for (const IrcUser& u : m_client->users().users())
            out << u.nickName;
        return out;
    }

private slots:
    void init()
    {
        m_host = std::make_unique<FakeHost>();
        m_client = std::make_unique<IrcClient>(*m_host);
        // The lambda keeps its own counter and returns 0, 1, 2 and so on, so the first nick drawn
        // is nick1 and the second nick2.
        m_client->setRandom([n = quint64(0)]() mutable { return n++; });
    }

    void connectsThenLogsInAfterASecond()
    {
        // A leading space and none around the colon: the entry must still split into
        // irc.test.local and 6668.
        m_host->entry = QStringLiteral(" irc.test.local:6668");
        m_client->Connect_Click();
        QCOMPARE(m_host->calls, QStringList{"connect irc.test.local 6668"});
        // A click only starts the attempt; the client counts as connected from the socket's own
        // event on.
        QVERIFY(!m_client->IrcConnected());

        m_client->SockServer_Connected();
        QVERIFY(m_client->IrcConnected());
        QCOMPARE(m_host->calls.last(), QStringLiteral("shown connected, IRC Connected"));
        QVERIFY(m_host->sent.isEmpty());
        QCOMPARE(m_client->loginTimer().interval(), 1000);
        // Here the real timer runs, so the wait must be longer than its 1000 ms.
        QTRY_COMPARE_WITH_TIMEOUT(m_host->sent.size(), 4, 3000);
        QCOMPARE(m_host->sent, login);
        QVERIFY(!m_client->loginTimer().isActive());
        // The server sends our own JOIN back to us. The login sets this flag so that the first
        // join is passed over and not looked up with a WHOIS.
        QVERIFY(m_client->SkipOwnJoin());
    }

    void linesActOnTheirClass()
    {
        loggedIn();
        QVERIFY(m_client->SockServer_OnReceive("PING :irc.te"));
        QVERIFY(m_host->sent.isEmpty()); // half a line: nothing yet
        // Completes the half line and brings two whole ones in the same arrival. The PING's
        // argument must come back joined as irc.test.local.
        QVERIFY(m_client->SockServer_OnReceive("st.local\r\n" + whoBob + whoCy));
        QCOMPARE(m_host->sent, QStringList{"pong :irc.test.local\r\n"});
        QCOMPARE(nicks(), (QStringList{"Bob!~bob@10.0.0.7", "Cy!~cy@10.0.0.8"}));
        QCOMPARE(m_client->users().users().first().name, QStringLiteral("Bob B"));
        QCOMPARE(m_client->users().users().first().address, QStringLiteral("10.0.0.7"));

        // The own join first: no lookup. Every later join: one WHOIS each, and its reply a row.
        QVERIFY(m_client->SockServer_OnReceive(":vaaaaaaaa!~xvln@10.0.0.1 JOIN :#VLN\r\n"));
        QVERIFY(!m_client->SkipOwnJoin());
        // The second join names the channel in lower case and must count all the same.
        QVERIFY(m_client->SockServer_OnReceive(
            ":Dee!~d@10.0.0.9 JOIN :#VLN\r\n:Eve!~e@10.0.0.10 JOIN :#vln\r\n"));
        // The first sent line is the pong from above, so the comparison starts after it.
        QCOMPARE(m_host->sent.mid(1), (QStringList{"Whois Dee\r\n", "Whois Eve\r\n"}));
        QVERIFY(m_client->SockServer_OnReceive(":s 311 me Dee ~d 10.0.0.9 * :Dee: D\r\n"));
        QCOMPARE(nicks().last(), QStringLiteral("Dee!~d@10.0.0.9"));
        // The reply ends in ":Dee: D". The name is what stands after its last colon, with the
        // leading space kept.
        QCOMPARE(m_client->users().users().last().name, QStringLiteral(" D"));

        // A part that writes the channel in lower case, and a quit, each take their user's row.
        QVERIFY(m_client->SockServer_OnReceive(":Bob!~bob@10.0.0.7 PART #vln :bye\r\n"));
        QVERIFY(m_client->SockServer_OnReceive(":cy!~CY@10.0.0.8 QUIT :gone\r\n"));
        QCOMPARE(nicks(), QStringList{"Dee!~d@10.0.0.9"});
        // Someone unknown leaving changes nothing.
        QVERIFY(m_client->SockServer_OnReceive(":Zed!~z@10.0.0.99 QUIT :gone\r\n"));
        QCOMPARE(nicks().size(), 1);
    }

    void notRegisteredRepeatsTheWholeLogin()
    {
        loggedIn();
        QVERIFY(m_client->SockServer_OnReceive(whoBob));
        QVERIFY(m_client->SockServer_OnReceive(":vaaaaaaaa!~xvln@10.0.0.1 JOIN :#VLN\r\n"));
        QVERIFY(!m_client->SkipOwnJoin());
        // The reply only starts the login timer again; the lines go out when it fires.
        QVERIFY(m_client->SockServer_OnReceive(":s 451 * :You have not registered\r\n"));
        QVERIFY(m_client->loginTimer().isActive());
        // The same list as the first login, so the nick is kept and not drawn anew.
        QTRY_COMPARE_WITH_TIMEOUT(m_host->sent, login, 3000);
        // Bob's row is gone by the time the login has been repeated; otherwise the new WHO reply
        // would list him twice.
        QVERIFY(m_client->users().users().isEmpty());
        QVERIFY(m_client->SkipOwnJoin());
    }

    void logsOnlyWhileActive()
    {
        loggedIn();
        m_host->active = false;
        QVERIFY(m_client->SockServer_OnReceive(":s NOTICE me :unseen\r\n"));
        QVERIFY(m_host->log.isEmpty());
        m_host->active = true;
        // The two bytes are UTF-8 for ë, and the tags must stay plain text. The line received
        // while inactive is not added later: the log below holds just these two, newest on top.
        QVERIFY(m_client->SockServer_OnReceive(":s NOTICE me :first\r\n:s NOTICE me :<i>Zo\xc3\xab</i>\r\n"));
        QCOMPARE(m_host->log,
                 QStringLiteral("12:00:00 :s NOTICE me :<i>Zoë</i>\r\n12:00:00 :s NOTICE me :first\r\n"));
    }

    void disconnectAndClose()
    {
        loggedIn();
        QVERIFY(m_client->SockServer_OnReceive(whoBob));
        // The same method connects or disconnects, depending on whether the client is connected.
        m_client->Connect_Click(); // now the disconnect button
        QCOMPARE(m_host->sent, QStringList{"PART #VLN\r\n"});
        QCOMPARE(m_host->calls, (QStringList{"close", "shown disconnected, Idle"}));
        QVERIFY(!m_client->IrcConnected());

        // The server closes before the login is due: no login follows, the list stays.
        m_client->SockServer_Connected();
        m_host->sent.clear();
        m_host->calls.clear();
        m_client->SockServer_Closed();
        // The client closes its own side as well when the server has closed.
        QCOMPARE(m_host->calls, (QStringList{"close", "shown disconnected, Disconnected"}));
        QVERIFY(!m_client->loginTimer().isActive());
        // Bob's row dates from the first session: neither the disconnect nor the close empties the
        // list.
        QCOMPARE(nicks().size(), 1);
        QVERIFY(m_host->sent.isEmpty()); // no QUIT, no PART
    }

    void nicksFitEveryServer()
    {
        // Covers the smallest and largest 64-bit values, 35 as the last index into the 36
        // characters allowed below, and a value with mixed digits.
        for (quint64 r : {quint64(0), quint64(35), ~quint64(0), quint64(0x123456789abcdefULL)}) {
            const QString nick = IrcClient::makeNick(r);
            // Nine is the nick length of the original IRC standard, so stricter servers take it as
            // well.
            QCOMPARE(nick.size(), 9);
            QCOMPARE(nick.at(0), QLatin1Char('v'));
            for (QChar ch : nick)
                QVERIFY2((ch >= u'a' && ch <= u'z') || (ch >= u'0' && ch <= u'9'), qPrintable(nick));
        }
        // The value's lowest digit comes right after the v: 1 gives b, and the rest is filled with
        // a up to the length of 5.
        QCOMPARE(IrcClient::makeNick(1, 5), QStringLiteral("vbaaa"));
    }

    // A refused nick is replaced at once; the JOIN and WHO the server refused meanwhile (451,
    // not registered) go again once it welcomes us, instead of the whole login.
    void refusedNickIsReplaced_data()
    {
        QTest::addColumn<QByteArray>("refusal");
        QTest::addColumn<QString>("next");
        QTest::newRow("in use (433)")
            << QByteArray(":s 433 * vaaaaaaaa :Nickname already in use\r\n") << nick2;
        QTest::newRow("collision (436)") << QByteArray(":s 436 * vaaaaaaaa :Nickname collision\r\n") << nick2;
        QTest::newRow("held (437)") << QByteArray(":s 437 * vaaaaaaaa :Nick unavailable\r\n") << nick2;
        // The next random value is used here as well, but with one character less: eight instead
        // of nine.
        QTest::newRow("too long (432): a shorter one")
            << QByteArray(":s 432 * vaaaaaaaa :Nickname too long\r\n") << QStringLiteral("vbaaaaaa");
    }
    void refusedNickIsReplaced()
    {
        QFETCH(QByteArray, refusal);
        QFETCH(QString, next);
        loggedIn();
        QVERIFY(m_client->SockServer_OnReceive(refusal));
        // Only NICK goes out again at this point; USER is not repeated.
        QCOMPARE(m_host->sent, QStringList{"NICK " + next + "\r\n"});
        // One reply for the refused JOIN and one for the refused WHO. While a nick is being
        // replaced they must not start the login timer, as they do in
        // notRegisteredRepeatsTheWholeLogin.
        QVERIFY(m_client->SockServer_OnReceive(":s 451 * :You have not registered\r\n"
                                               ":s 451 * :You have not registered\r\n"));
        QVERIFY(!m_client->loginTimer().isActive());
        QVERIFY(m_client->SockServer_OnReceive(":s 001 " + next.toLatin1() + " :Welcome\r\n"));
        // The welcome makes the client send the two lost lines, and the skip of our own join is
        // set for them again.
        QCOMPARE(m_host->sent.mid(1), (QStringList{"JOIN #VLN\r\n", "WHO #VLN\r\n"}));
        QVERIFY(m_client->SkipOwnJoin());
        QCOMPARE(m_client->nick(), next);
        // Once logged in, a stray nick reply asks for nothing.
        QVERIFY(m_client->SockServer_OnReceive(refusal));
        // Still the NICK, JOIN and WHO from above and nothing more.
        QCOMPARE(m_host->sent.size(), 3);
        QVERIFY(m_host->messages.isEmpty());
    }

    void nicksRunOutThenTheLoginFails()
    {
        loggedIn();
        // The login itself was the first try, so the loop starts at 1. It uses up the remaining
        // tries, and each refusal in it still brings a new nick.
        for (int i = 1; i < IrcClient::MaxNickTries; ++i)
            QVERIFY(m_client->SockServer_OnReceive(":s 433 * x :Nickname already in use\r\n"));
        QCOMPARE(m_host->sent.size(), IrcClient::MaxNickTries - 1);
        // All tries are spent, so the same reply now ends the connection, and its text becomes the
        // reason shown.
        QVERIFY(m_client->SockServer_OnReceive(":s 433 * x :Nickname already in use\r\n"));
        QCOMPARE(m_host->calls,
                 (QStringList{"close", "shown disconnected, Login failed: Nickname already in use"}));
        QCOMPARE(m_host->messages.size(), 1);
        QVERIFY(!m_client->IrcConnected());
    }

    // Every way the server is not reached or ends: the window's status and one System Messages
    // line say what happened.
    void failuresAreSaid_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("message");
        // The error's number appears only in the System Messages line; the window's status has the
        // text alone.
        QTest::newRow("refused") << "refused"
                                 << "Cannot connect: Error: WSAECONNREFUSED"
                                 << "Cannot connect to IRC server irc.test.local port 6667: Error: "
                                    "WSAECONNREFUSED (10061)";
        QTest::newRow("unknown host") << "unknown"
                                      << "Host not found: irc.test.local"
                                      << "IRC server irc.test.local not found: Host not found";
        QTest::newRow("login refused") << "banned"
                                       << "Login failed: You are banned"
                                       << "IRC server irc.test.local refused the login: You are banned";
        // The reason comes from the ERROR line, but the state changes at the close that follows,
        // so the client has to remember the text between the two.
        QTest::newRow("an ERROR line, then the close")
            << "error"
            << "Disconnected: Closing link: (x@10.0.0.1) [Banned]"
            << "IRC server irc.test.local closed the connection: Closing link: (x@10.0.0.1) [Banned]";
        QTest::newRow("closed by the server") << "closed"
                                              << "Disconnected"
                                              << "IRC server irc.test.local closed the connection";
        QTest::newRow("reset while logged in")
            << "reset"
            << "Disconnected: Error: WSAECONNRESET"
            << "IRC server irc.test.local lost: Error: WSAECONNRESET (10054)";
    }
    void failuresAreSaid()
    {
        QFETCH(QString, how);
        QFETCH(QString, status);
        QFETCH(QString, message);
        m_client->Connect_Click();
        // The click asks for a look-up of the bare host name, without the port.
        QCOMPARE(m_host->lookedUp, QStringList{"irc.test.local"});
        if (how == "refused") {
            // No connected event came first, so the error reads "Cannot connect"; the reset below
            // arrives while logged in and reads "lost".
            m_client->SockServer_OnError(10061, QStringLiteral("Error: WSAECONNREFUSED"));
        } else if (how == "unknown") {
            m_host->lookUpDone(false, QStringLiteral("Host not found"));
        } else {
            // A name that is found must stay silent, or the later check for exactly one message
            // would fail.
            m_host->lookUpDone(true, QString()); // found: nothing to say
            QVERIFY(m_host->messages.isEmpty());
            loggedIn();
            if (how == "banned")
                QVERIFY(m_client->SockServer_OnReceive(":s 465 * :You are banned\r\n"));
            if (how == "error") {
                QVERIFY(m_client->SockServer_OnReceive("ERROR :Closing link: (x@10.0.0.1) [Banned]\r\n"));
                // The ERROR line puts a message of its own into the list. Clearing it leaves only
                // the one from the close for the comparison below.
                m_host->messages.clear(); // the line itself is one
                m_client->SockServer_Closed();
            }
            if (how == "closed")
                m_client->SockServer_Closed();
            if (how == "reset")
                m_client->SockServer_OnError(10054, QStringLiteral("Error: WSAECONNRESET"));
        }
        QCOMPARE(m_host->calls.last(), "shown disconnected, " + status);
        QCOMPARE(m_host->messages, QStringList{message});
        QVERIFY(!m_client->IrcConnected());
        // A timer still running after a failure would send a login to a closed connection.
        QVERIFY(!m_client->loginTimer().isActive());
    }

    // Parts and quits find their row by a look-up: the first row whose Address or Nick Name is
    // the prefix, in any case; duplicates go one at a time, oldest first.
    void leavingFindsTheFirstMatchingRow()
    {
        // Works on the list alone; no connection is needed.
        IrcUserList& list = m_client->users();
        const IrcUser ann{QStringLiteral("Ann"), QStringLiteral("10.0.0.1"),
                          QStringLiteral("ann!~a@10.0.0.1")};
        const IrcUser bob{QStringLiteral("Bob"), QStringLiteral("10.0.0.2"),
                          QStringLiteral("bob!~b@10.0.0.2")};
        // Same address and nick as ann but another name, so the comparisons show which of the two
        // rows was removed.
        const IrcUser ann2{QStringLiteral("Ann again"), QStringLiteral("10.0.0.1"),
                           QStringLiteral("ann!~a@10.0.0.1")};
        for (const IrcUser& u : {ann, bob, ann2})
            QVERIFY(list.add(u));
        // A bare nick is not enough: the text must equal the whole field.
        QVERIFY(!list.Delete_Item(QStringLiteral("ann")));
        QVERIFY(list.Delete_Item(QStringLiteral("ANN!~A@10.0.0.1")));
        QCOMPARE(list.users(), (QList<IrcUser>{bob, ann2}));
        QVERIFY(list.Delete_Item(QStringLiteral("10.0.0.2"))); // by its address
        QCOMPARE(list.users(), QList<IrcUser>{ann2});
        // This address belonged to two rows, and the first went by its nick. The look-up must
        // still lead to the one that is left.
        QVERIFY(list.Delete_Item(QStringLiteral("10.0.0.1")));
        QVERIFY(list.users().isEmpty());
        QVERIFY(!list.Delete_Item(QStringLiteral("10.0.0.1")));
        list.add(bob);
        list.clear();
        // Clearing has to empty the look-up together with the rows, or this would find a row that
        // no longer exists.
        QVERIFY(!list.Delete_Item(QStringLiteral("10.0.0.2")));
    }

    // A server that lists more users than the bound fills the list to it, says so once, and
    // its lines are handled a slice at a time: the first slice at once, the rest on later
    // passes, the log shown once a slice.
    void floodIsHandledInSlicesAndBounded()
    {
        loggedIn();
        QByteArray flood;
        for (int n = 1; n <= IrcUserList::MaxUsers + 500; ++n)
            flood += ":s 352 me #VLN ~u 10.1." + QByteArray::number(n) + " s u" + QByteArray::number(n) +
                     " H :0 U\r\n";
        // Sent last, so its pong shows that the lines beyond the bound were read too.
        flood += "PING :end\r\n";
        // Set up before the bytes are handed over, so that the signal cannot be missed.
        QSignalSpy done(m_client.get(), &IrcClient::backlogDone);
        QVERIFY(m_client->SockServer_OnReceive(flood));
        // Checked before the event loop runs again, so this is the first slice alone, one row for
        // each line.
        QCOMPARE(m_client->users().rowCount(), IrcClient::LinesPerPass);
        QVERIFY(m_client->backlogged());
        // The newest line is on top, so the last line of the first slice, number 256, heads the
        // log. The space after the number rules out 2560 and the like.
        QVERIFY(m_host->log.startsWith(QStringLiteral("12:00:00 :s 352 me #VLN ~u 10.1.256 ")));
        QVERIFY(done.wait(20000));
        QVERIFY(!m_client->backlogged());
        QCOMPARE(m_host->sent, QStringList{"pong :end\r\n"});
        QCOMPARE(m_client->users().rowCount(), IrcUserList::MaxUsers);
        // The bound keeps the first users listed: row 10000 is the last, and the 500 after it are
        // dropped.
        QCOMPARE(m_client->users().users().last().address, QStringLiteral("10.1.10000"));
        QVERIFY(m_host->log.startsWith(QStringLiteral("12:00:00 PING :end\r\n")));
        QVERIFY(m_host->log.size() <= IrcMessageLog::Limit + 100);
        // Everyone leaves: each quit a look-up, the list empty at the end.
        QByteArray quits;
        for (int n = 1; n <= IrcUserList::MaxUsers; ++n)
            quits += ":u" + QByteArray::number(n) + "!~u@10.1." + QByteArray::number(n) + " QUIT :bye\r\n";
        QVERIFY(m_client->SockServer_OnReceive(quits));
        QTRY_VERIFY_WITH_TIMEOUT(!m_client->backlogged(), 20000);
        QCOMPARE(m_client->users().rowCount(), 0);
        QCOMPARE(m_host->errors, 0);
    }

    void badLinesAreTransmissionErrors_data()
    {
        QTest::addColumn<QByteArray>("arrival");
        QTest::addColumn<int>("rowsBefore"); // rows added by good lines ahead of the bad one
        // Stops two words after the channel, so server and nick are lacking.
        QTest::newRow("a WHO reply missing its words") << QByteArray(":s 352 me #VLN u h\r\n") << 0;
        QTest::newRow("a WHO reply without its channel") << QByteArray(":s 352 me :0 x\r\n") << 0;
        QTest::newRow("a WHOIS reply missing its host") << QByteArray(":s 311 me n u\r\n") << 0;
        // Without a ! there is no nick in the prefix to send a WHOIS for.
        QTest::newRow("a join with no nick in its prefix") << QByteArray(":nobody JOIN :#VLN\r\n") << 0;
        // Bob comes before the bad line and is kept; Cy comes after it in the same arrival and
        // must not be added, hence one row.
        QTest::newRow("good lines first, then a short reply") << whoBob + ":s 311 me\r\n" + whoCy << 1;
        // One byte over the limit, with no line end in sight.
        QTest::newRow("a server that never ends its line")
            << QByteArray(IrcLineFramer::MaxLineBytes + 1, 'x') << 0;
    }
    void badLinesAreTransmissionErrors()
    {
        QFETCH(QByteArray, arrival);
        QFETCH(int, rowsBefore);
        loggedIn();
        // Uses up the skip of the first join, so that the data row with a bad join is looked at
        // and not passed over as our own.
        QVERIFY(m_client->SockServer_OnReceive(":own!u@h JOIN :#VLN\r\n")); // the own join
        QVERIFY(!m_client->SockServer_OnReceive(arrival));
        // Exactly one report, even when more lines follow the bad one.
        QCOMPARE(m_host->errors, 1);
        QCOMPARE(m_client->users().users().size(), rowsBefore);
    }
};

// Timers and signals need only a core application, so this test runs without a display.
QTEST_GUILESS_MAIN(TestIrcClient)
#include "tst_ircclient.moc"
