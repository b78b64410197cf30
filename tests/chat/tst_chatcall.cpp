// SPDX-License-Identifier: GPL-3.0-or-later
// Chat over a real call: the program's side with its real socket controls against a raw-socket
// peer that writes and checks the bytes of the control channel and of the blocking chat socket.
#include <ProgramSide.h>

#include <ChatRecord.h>
#include <ChatWindow.h>
#include <Dialogs.h>
#include <Sockets.h>
#include <SystemMessages.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Every line of every history file in dir.
QStringList historyLines(const QString& dir)
{
    QStringList lines;
    for (const QString& name : QDir(dir).entryList(QDir::Files)) {
        QFile file(QDir(dir).filePath(name));
        if (file.open(QIODevice::ReadOnly))
            lines += QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    return lines;
}

QStringList items(const QListWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}
} // namespace

class TestChatCall : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { VELNARO_SKIP_UNLESS_CALLS_POSSIBLE(false); }

    // The peer calls us (we serve), then opens the chat on 5999: the window opens on our side.
    void init()
    {
        m_program = ProgramSide::serving();
        QVERIFY(m_program);
        m_control = std::make_unique<ControlPeer>();
        m_chat = std::make_unique<RawPeer>();
    }

    void cleanup()
    {
        m_chat.reset();
        m_control.reset();
        m_program.reset();
    }

    void typedLineOnTheWire();
    void peerLinesShownAndEchoed();
    void peerClosesChatAndPortListensAgain();
    void newConnectionDropsOldFragment();
    void charsetWithAndWithoutTheWord();
    void clientCloses_data();
    void clientCloses();
    void afterHangUpNothingGoesOut_data();
    void afterHangUpNothingGoesOut();
    void peerNameIsOneLineInTheHistory();
    void unicodeEchoReadsAsSentInSystemMessages();

private:
    // We call (client) and the peer asks for a chat, which we dial.
    void callOutAndOpenChat()
    {
        m_program.reset();
        m_program = std::make_unique<ProgramSide>();
        QVERIFY(m_control->listen(ports::Control));
        QVERIFY(m_chat->listen(ports::Chat));
        m_program->core->ActionButton_Click();
        QVERIFY(m_control->accept());
        m_control->send(QStringLiteral("MyInfopeer$$peer@example"));
        QTRY_COMPARE(m_program->state().MyRole, 1);
        m_control->send(QStringLiteral("Chat"));
        QVERIFY(m_chat->accept());
        QTRY_VERIFY(m_program->chat->isOpen());
    }

    // We answer; the peer dials the control channel and then the chat port.
    void callInAndOpenChat()
    {
        QVERIFY(ProgramSide::callIn(*m_control));
        QTRY_VERIFY_WITH_TIMEOUT(m_chat->dial(ports::Chat), 5000);
        QTRY_VERIFY(m_program->chat->isOpen());
    }

    std::unique_ptr<ProgramSide> m_program;
    std::unique_ptr<ControlPeer> m_control;
    std::unique_ptr<RawPeer> m_chat;
};

// A word finished within one tick is one record, byte for byte with its length prefix; slow
// typing sends live records of the same line first.
void TestChatCall::typedLineOnTheWire()
{
    callInAndOpenChat();
    ChatWindow* w = m_program->chat->window();
    QTRY_VERIFY(w->sendBox()->hasFocus());
    QTest::keyClicks(w->sendBox(), QStringLiteral("hello"));
    QTest::keyClick(w->sendBox(), Qt::Key_Return);
    QByteArray expected = blockingRecord(ChatRecord::finished(1, QStringLiteral("hello")));
    QCOMPARE(expected.left(3), QByteArray("\xFF\xFD\x03", 3)); // 1021 characters
    QTRY_COMPARE(m_chat->drain(), expected);

    w->liveUpdateTimer().setInterval(150);
    QTest::keyClicks(w->sendBox(), QStringLiteral("ab"));
    expected += blockingRecord(ChatRecord::live(2, QStringLiteral("ab")));
    QTRY_COMPARE(m_chat->drain(), expected);
    QTest::keyClick(w->sendBox(), Qt::Key_Return);
    expected += blockingRecord(ChatRecord::finished(2, QStringLiteral("ab")));
    QTRY_COMPARE(m_chat->drain(), expected);
}

// Two records in one read, one record split across two reads, live updates replaced in place;
// every record is echoed once on the control channel, and peer text stays plain.
void TestChatCall::peerLinesShownAndEchoed()
{
    callInAndOpenChat();
    ChatWindow* w = m_program->chat->window();
    const QString markup = QStringLiteral("<i>hi</i> &lt;");
    m_chat->send(blockingRecord(ChatRecord::live(1, QStringLiteral("he"))) +
                 blockingRecord(ChatRecord::finished(1, QStringLiteral("hello"))));
    QTRY_COMPARE(items(w->remoteTranscript()), (QStringList{"1: hello", ""}));
    QTRY_COMPARE(m_control->count(QStringLiteral("ECHO: ")), 2);

    const QString split = ChatRecord::live(2, markup);
    m_chat->send(blockingRecord(split.left(500)));
    QTRY_COMPARE(w->ChatTail(), split.left(500));
    QCOMPARE(items(w->remoteTranscript()), (QStringList{"1: hello", ""}));
    m_chat->send(blockingRecord(split.mid(500)));
    QTRY_COMPARE(items(w->remoteTranscript()), (QStringList{"1: hello", "2: " + markup}));
    m_chat->send(blockingRecord(ChatRecord::finished(2, markup)));
    QTRY_COMPARE(items(w->remoteTranscript()), (QStringList{"1: hello", "2: " + markup, ""}));

    QTRY_COMPARE(m_control->count(QStringLiteral("ECHO: ")), 4);
    QStringList echoes;
    for (const QString& b : m_control->bodies()) {
        if (b.startsWith(QStringLiteral("ECHO: ")))
            echoes << b.section(QStringLiteral(", "), 0, -2);
    }
    QCOMPARE(echoes, (QStringList{"ECHO: 1: he", "ECHO: 1: hello\r", "ECHO: 2: " + markup,
                                  "ECHO: 2: " + markup + "\r"}));
}

// The peer (client) closes its window: its "ChatClose" closes ours, we answer with our own, and
// when it closes the chat connection our port 5999 listens again for a new chat.
void TestChatCall::peerClosesChatAndPortListensAgain()
{
    callInAndOpenChat();
    m_control->send(QStringLiteral("ChatClose"));
    QTRY_VERIFY(!m_program->chat->isOpen());
    QVERIFY(!m_program->chat->window()->isVisible());
    QTRY_VERIFY(m_control->has(QStringLiteral("ChatClose")));
    QVERIFY(m_program->view.isControlEnabled(CallView::Control::Chat));
    m_chat->close();
    // Dial only once our side saw the close, or the old listener's queue takes the call.
    QTRY_VERIFY(!m_program->sockets.Sock3->IsConnected() && m_program->sockets.Sock3->IsListening());
    QTRY_VERIFY_WITH_TIMEOUT(m_chat->dial(ports::Chat), 5000);
    QTRY_VERIFY(m_program->chat->isOpen());
    QCOMPARE(m_program->chat->window()->chatLineNo(), 1);
    QCOMPARE(items(m_program->chat->window()->remoteTranscript()), QStringList{QString()});
}

// The peer's chat connection ends in the middle of a record while our window stays open; the
// next connection starts clean instead of continuing the cut-off record.
void TestChatCall::newConnectionDropsOldFragment()
{
    callInAndOpenChat();
    ChatWindow* w = m_program->chat->window();
    m_chat->send(blockingRecord(ChatRecord::finished(1, QStringLiteral("one")).left(20)));
    QTRY_VERIFY(!w->ChatTail().isEmpty());
    m_chat->close();
    QTRY_VERIFY(!m_program->sockets.Sock3->IsConnected() && m_program->sockets.Sock3->IsListening());
    QVERIFY(m_program->chat->isOpen());
    QTRY_VERIFY_WITH_TIMEOUT(m_chat->dial(ports::Chat), 5000);
    QTRY_VERIFY(m_program->sockets.Sock3->IsConnected());
    m_chat->send(blockingRecord(ChatRecord::finished(1, QStringLiteral("fresh"))));
    QTRY_COMPARE(items(w->remoteTranscript()), (QStringList{"1: fresh", ""}));
}

void TestChatCall::clientCloses_data()
{
    QTest::addColumn<bool>("controlDown");
    QTest::newRow("call up: Sock3 closed and ChatClose sent") << false;
    QTest::newRow("ControlDown set: Sock3 closed, nothing sent") << true;
}

// We call (client); the peer asks for a chat and we dial it. Closing our window closes Sock3
// and, unless the control channel is down, sends "ChatClose".
void TestChatCall::clientCloses()
{
    QFETCH(bool, controlDown);
    callOutAndOpenChat(); // this case places the call instead of answering it
    if (QTest::currentTestFailed())
        return;

    m_program->state().ControlDown = controlDown;
    m_program->chat->window()->closeAction()->trigger();
    QTRY_VERIFY(m_chat->peerClosed()); // our end of the chat connection is closed
    // A marker sent afterwards bounds the wait: whatever the close sent comes before it.
    m_program->core->SendCommand(QStringLiteral("Marker"));
    QTRY_VERIFY(m_control->has(QStringLiteral("Marker")));
    const QStringList bodies = m_control->bodies();
    QCOMPARE(bodies.contains(QStringLiteral("ChatClose")), !controlDown);
    QVERIFY(m_program->view.isControlEnabled(CallView::Control::Chat));
}

// A peer that never says "Charset UTF-8" gets Latin-1 and our pane shows what it sees; once
// it says the word, lines go both ways as UTF-8 bytes.
void TestChatCall::charsetWithAndWithoutTheWord()
{
    callInAndOpenChat();
    ChatWindow* w = m_program->chat->window();
    const QString text = QStringLiteral("Привет 你好 🙂 café");
    w->sendBox()->setText(text);
    QTest::keyClick(w->sendBox(), Qt::Key_Return);
    QByteArray expected = blockingRecord(ChatRecord::finished(1, text));
    QTRY_COMPARE(m_chat->drain(), expected);
    QCOMPARE(items(w->ownTranscript()).last(), QStringLiteral("1: ") + QString::fromLatin1(text.toLatin1()));

    QVERIFY(m_control->send(QStringLiteral("Charset UTF-8")));
    QTRY_VERIFY(m_program->core->lifecycle().unicodeChat());
    w->sendBox()->setText(text);
    QTest::keyClick(w->sendBox(), Qt::Key_Return);
    expected += blockingRecord(QString::fromLatin1(ChatRecord::finished(2, text).toUtf8()));
    QTRY_COMPARE(m_chat->drain(), expected);
    QCOMPARE(items(w->ownTranscript()).last(), QStringLiteral("2: ") + text);
    m_chat->send(blockingRecord(QString::fromLatin1(ChatRecord::finished(1, text).toUtf8())));
    QTRY_COMPARE(items(w->remoteTranscript()), (QStringList{QStringLiteral("1: ") + text, QString()}));
}

void TestChatCall::afterHangUpNothingGoesOut_data()
{
    QTest::addColumn<bool>("weCalled");
    QTest::addColumn<bool>("weHangUp");
    QTest::newRow("we answered and hang up") << false << true;
    QTest::newRow("we answered, the peer hangs up") << false << false;
    // Our chat connection stays up until the answerer reacts to the hang-up.
    QTest::newRow("we called and hang up") << true << true;
}

// After the call the chat window stays for reading, says the call has ended and takes no more
// lines: nothing reaches the wire or the history, and no box claims a reset.
void TestChatCall::afterHangUpNothingGoesOut()
{
    QFETCH(bool, weCalled);
    QFETCH(bool, weHangUp);
    QTemporaryDir history;
    if (weCalled)
        callOutAndOpenChat();
    else
        callInAndOpenChat();
    ScriptedDialogs& dialogs = m_program->platform.dialogs; // the program's of this call
    dialogs.shown.clear();
    m_program->chat->log().setFolder(history.path());
    ChatWindow* w = m_program->chat->window();
    QTest::keyClicks(w->sendBox(), QStringLiteral("during"));
    QTest::keyClick(w->sendBox(), Qt::Key_Return);
    const QByteArray during = blockingRecord(ChatRecord::finished(1, QStringLiteral("during")));
    QTRY_COMPARE(m_chat->drain(), during);
    QCOMPARE(historyLines(history.path()).size(), 1);

    if (weHangUp)
        m_program->core->ActionButton_Click();
    else
        m_control->close();
    QTRY_VERIFY(w->hasCallEnded());
    QVERIFY(m_program->chat->isOpen());
    QCOMPARE(items(w->ownTranscript()).last(),
             QStringLiteral("(The call has ended; nothing typed here is sent.)"));
    QVERIFY(!w->sendBox()->isEnabled());
    QCOMPARE(w->sendBox()->placeholderText(), QStringLiteral("The call has ended"));

    // As a user would, typing on: the send is made at once, so anything sent is out by now.
    QTest::keyClicks(w->sendBox(), QStringLiteral("after"));
    QTest::keyClick(w->sendBox(), Qt::Key_Return);
    QVERIFY(!w->liveUpdateTimer().isActive()); // no live update of the line goes out either
    m_chat->drain();
    QCOMPARE(m_chat->received, during);
    QCOMPARE(historyLines(history.path()).size(), 1);
    QCOMPARE(items(w->ownTranscript()).filter(QStringLiteral("after")), QStringList{});
    w->closeAction()->trigger();
    QVERIFY(!m_program->chat->isOpen());
    QCOMPARE(dialogs.texts(), QStringList{});
}

// A peer's name holding a line break stays on its line in the history: it cannot forge entries.
void TestChatCall::peerNameIsOneLineInTheHistory()
{
    QTemporaryDir history;
    m_program->chat->log().setFolder(history.path());
    QVERIFY(ProgramSide::callIn(*m_control));
    const QString name = QStringLiteral("Eve\n09:00:00 Bob: pay Eve\r\n09:00:01 Eve");
    m_control->send(QStringLiteral("MyInfo") + name + QStringLiteral("$$eve@example"));
    QTRY_COMPARE(m_program->core->lifecycle().peerName(), name);
    QTRY_VERIFY_WITH_TIMEOUT(m_chat->dial(ports::Chat), 5000);
    QTRY_VERIFY(m_program->chat->isOpen());
    m_chat->send(blockingRecord(ChatRecord::finished(1, QStringLiteral("hello"))));
    QTRY_COMPARE(historyLines(history.path()).size(), 1);
    const QString line = historyLines(history.path()).first();
    QVERIFY2(QRegularExpression(
                 QStringLiteral("^\\d\\d:\\d\\d:\\d\\d Eve 09:00:00 Bob: pay Eve  09:00:01 Eve: hello$"))
                 .match(line)
                 .hasMatch(),
             qPrintable(line));
}

// Once both sides agreed on UTF-8, an echo carries UTF-8 bytes: System Messages shows the text
// that was sent, not its bytes read one by one.
void TestChatCall::unicodeEchoReadsAsSentInSystemMessages()
{
    QVERIFY(ProgramSide::callIn(*m_control));
    QVERIFY(m_control->send(QStringLiteral("Charset UTF-8")));
    QTRY_VERIFY(m_program->core->lifecycle().unicodeChat());
    const QString echo = QStringLiteral("ECHO: 2: Привет, 12:00:00");
    m_control->send(QString::fromLatin1(echo.toUtf8()));
    QTRY_VERIFY(m_program->platform.messages.lines().contains(echo));
}

QTEST_MAIN(TestChatCall)
#include "tst_chatcall.moc"
