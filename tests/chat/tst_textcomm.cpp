// SPDX-License-Identifier: GPL-3.0-or-later
// The chat window headless: typing, live updates, receiving with echoes, closing, reloading.
#include "ChatChannel.h"
#include "ChatRecord.h"
#include "ChatWindow.h"
#include "ProgramState.h"
#include "SystemMessages.h"

#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalSpy>
#include <QTest>

#include <functional>

namespace {
class RecordingChannel : public ChatChannel {
public:
    QStringList records;
    QStringList commands;
    int socketCloses = 0;
    int buttonEnables = 0;
    QStringList helpTopics;
    std::function<void()> onCommand; // runs inside sendCommand, as a nested handler would

    void sendRecord(const QString& record) override { records << record; }
    void sendCommand(const QString& body) override
    {
        commands << body;
        if (auto hook = std::exchange(onCommand, nullptr))
            hook();
    }
    void closeChatSocket() override { ++socketCloses; }
    void enableChatButton() override { ++buttonEnables; }
    void showHelpTopic(const QString& topic) override { helpTopics << topic; }
    const ProgramState& callState() const override { return state; }
    bool unicode() const override { return utf8; }
    void lineFinished(bool mine, const QString& text) override
    {
        finishedLines << (mine ? QStringLiteral("me: ") : QStringLiteral("peer: ")) + text;
    }
    ProgramState state;
    bool utf8 = false;
    QStringList finishedLines;
    SystemMessages log; // the window's own lines
};

QStringList items(const QListWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

// Waits for the next tick of the window's live-update timer.
bool nextTick(ChatWindow& w)
{
    QSignalSpy tick(&w.liveUpdateTimer(), &QTimer::timeout);
    return tick.wait(2000);
}
} // namespace

class TestTextComm : public QObject {
    Q_OBJECT
private slots:
    void loadsEmpty()
    {
        RecordingChannel ch;
        ChatWindow w(ch, ch.log);
        w.open();
        QVERIFY(w.isVisible());
        QCOMPARE(w.windowTitle(), QStringLiteral("Text Communications"));
        QCOMPARE(items(w.remoteTranscript()), QStringList{QString()});
        QCOMPARE(w.remoteTranscript()->selectedItems().size(), 0);
        QCOMPARE(w.chatLineNo(), 1);
        QCOMPARE(w.chatFiller(), QString(1000, QLatin1Char('1')));
        QVERIFY(w.liveUpdateTimer().isActive());
        QCOMPARE(w.liveUpdateTimer().interval(), 4000);
        QTRY_VERIFY(w.sendBox()->hasFocus());
        w.helpAction()->trigger();
        QCOMPARE(ch.helpTopics, QStringList{"Chatting"});
    }

    // A word typed and finished within one tick goes out once, as the finished record only.
    void wordWithinOneTick()
    {
        RecordingChannel ch;
        ChatWindow w(ch, ch.log);
        w.open();
        w.liveUpdateTimer().setInterval(50);
        QTest::keyClicks(w.sendBox(), QStringLiteral("hello"));
        QTest::keyClick(w.sendBox(), Qt::Key_Return);
        QVERIFY(nextTick(w));
        QCOMPARE(ch.records, QStringList{ChatRecord::finished(1, QStringLiteral("hello"))});
        QCOMPARE(items(w.ownTranscript()), QStringList{"1: hello"});
        QCOMPARE(w.ownTranscript()->selectedItems().size(), 0);
        QCOMPARE(w.sendBox()->text(), QString());
        QCOMPARE(w.chatLineNo(), 2);
        // An empty Enter sends nothing and numbers nothing.
        QTest::keyClick(w.sendBox(), Qt::Key_Enter);
        QCOMPARE(ch.records.size(), 1);
        QCOMPARE(w.chatLineNo(), 2);
    }

    // With a peer that agreed to UTF-8, text of any script goes out as its UTF-8 bytes and comes
    // back whole; with an older peer the own pane shows what the peer will see, with one note.
    void charsetsBothWays()
    {
        const QString text = QStringLiteral("Привет 你好 € 🙂");
        {
            RecordingChannel ch;
            ch.utf8 = true;
            ChatWindow w(ch, ch.log);
            w.open();
            w.sendBox()->setText(text);
            QTest::keyClick(w.sendBox(), Qt::Key_Return);
            QCOMPARE(ch.records, QStringList{QString::fromLatin1(ChatRecord::finished(1, text).toUtf8())});
            QCOMPARE(items(w.ownTranscript()), QStringList{"1: " + text});
            const QString wire = QString::fromLatin1(ChatRecord::finished(4, text).toUtf8());
            w.Receive(wire.left(20));
            w.Receive(wire.mid(20)); // cut inside a character's bytes
            QCOMPARE(items(w.remoteTranscript()), (QStringList{"4: " + text, ""}));
            QCOMPARE(ch.finishedLines, (QStringList{"me: " + text, "peer: " + text}));
        }
        RecordingChannel ch;
        ChatWindow w(ch, ch.log);
        w.open();
        for (int i = 0; i < 2; ++i) {
            w.sendBox()->setText(text);
            QTest::keyClick(w.sendBox(), Qt::Key_Return);
        }
        const QString seen = QString::fromLatin1(text.toLatin1());
        QCOMPARE(ch.records.first(), ChatRecord::finished(1, text));
        QCOMPARE(items(w.ownTranscript()).size(), 3); // one note, two lines
        QCOMPARE(items(w.ownTranscript()).mid(1), (QStringList{"1: " + seen, "2: " + seen}));
        QVERIFY(items(w.ownTranscript()).first().startsWith(QStringLiteral("(The peer's program")));
        w.sendBox()->setText(QStringLiteral("café"));
        QTest::keyClick(w.sendBox(), Qt::Key_Return);
        QCOMPARE(items(w.ownTranscript()).last(), QStringLiteral("3: café")); // Latin-1 arrives as typed
    }

    // Slow typing sends the line in progress at each tick after a key, and nothing when idle.
    void liveUpdates()
    {
        RecordingChannel ch;
        ChatWindow w(ch, ch.log);
        w.open();
        w.liveUpdateTimer().setInterval(30);
        QTest::keyClicks(w.sendBox(), QStringLiteral("ab"));
        QVERIFY(nextTick(w));
        QCOMPARE(ch.records, QStringList{ChatRecord::live(1, QStringLiteral("ab"))});
        QVERIFY(nextTick(w));
        QCOMPARE(ch.records.size(), 1);
        QTest::keyClicks(w.sendBox(), QStringLiteral("c"));
        QVERIFY(nextTick(w));
        QTest::keyClick(w.sendBox(), Qt::Key_Return);
        QCOMPARE(ch.records, (QStringList{ChatRecord::live(1, QStringLiteral("ab")),
                                          ChatRecord::live(1, QStringLiteral("abc")),
                                          ChatRecord::finished(1, QStringLiteral("abc"))}));
    }

    // Live updates replace the peer's last item in place, a finished line opens a new empty
    // one, and every record is echoed once; peer text stays exactly as sent.
    void receiveAndEcho()
    {
        RecordingChannel ch;
        ChatWindow w(ch, ch.log);
        w.open();
        const QString markup = QStringLiteral("<b>x</b> &amp; <img src=a>");
        w.Receive(ChatRecord::finished(1, QStringLiteral("hi")) + ChatRecord::live(2, markup).left(400));
        QCOMPARE(items(w.remoteTranscript()), (QStringList{"1: hi", ""}));
        w.Receive(ChatRecord::live(2, markup).mid(400));
        QCOMPARE(items(w.remoteTranscript()), (QStringList{"1: hi", "2: " + markup}));
        w.Receive(ChatRecord::finished(2, markup));
        QCOMPARE(items(w.remoteTranscript()), (QStringList{"1: hi", "2: " + markup, ""}));
        QCOMPARE(w.remoteTranscript()->selectedItems().size(), 0);
        QCOMPARE(ch.commands.size(), 3);
        QVERIFY(ch.commands[0].startsWith(QStringLiteral("ECHO: 1: hi\r, ")));
        QVERIFY(ch.commands[1].startsWith(QStringLiteral("ECHO: 2: ") + markup + QStringLiteral(", ")));
        QVERIFY(ch.commands[2].startsWith(QStringLiteral("ECHO: 2: ") + markup + QStringLiteral("\r, ")));
        QVERIFY(ch.commands[2].size() > QStringLiteral("ECHO: 2: \r, ").size() + markup.size());
        QVERIFY(ch.records.isEmpty());
    }

    // A read handled inside an echo (the send pumps events) lands after the outer record.
    void nestedReceiveKeepsOrder()
    {
        RecordingChannel ch;
        ChatWindow w(ch, ch.log);
        w.open();
        ch.onCommand = [&] { w.Receive(ChatRecord::finished(3, QStringLiteral("three"))); };
        w.Receive(ChatRecord::finished(1, QStringLiteral("one")) +
                  ChatRecord::finished(2, QStringLiteral("two")));
        QCOMPARE(items(w.remoteTranscript()), (QStringList{"1: one", "2: two", "3: three", ""}));
        QCOMPARE(ch.commands.size(), 3);
    }

    // A flood of lines: the first slice at once, the rest on later passes of the event loop,
    // every one echoed in order; the transcript keeps only its newest lines, a huge line is
    // shown cut, and a long record's echo still carries it whole.
    void floodIsShownInSlicesAndBounded()
    {
        RecordingChannel ch;
        ChatWindow w(ch, ch.log);
        w.open();
        constexpr int Lines = 3000;
        QString flood;
        for (int n = 1; n <= Lines; ++n)
            flood += ChatRecord::finished(n, QStringLiteral("line"));
        QSignalSpy done(&w, &ChatWindow::backlogDone);
        w.Receive(flood);
        QCOMPARE(ch.commands.size(), ChatWindow::RecordsPerPass);
        QVERIFY(w.backlogged());
        QVERIFY(done.wait(20000));
        QVERIFY(!w.backlogged());
        QCOMPARE(ch.commands.size(), Lines);
        QVERIFY(ch.commands.last().startsWith(QStringLiteral("ECHO: 3000: line\r, ")));
        const QStringList shown = items(w.remoteTranscript());
        QCOMPARE(shown.size(), ChatWindow::MaxTranscriptLines);
        QCOMPARE(shown.at(shown.size() - 2), QStringLiteral("3000: line"));
        QCOMPARE(shown.last(), QString());
        QCOMPARE(w.remoteTranscript()->selectedItems().size(), 0);

        const QString huge(100000, QLatin1Char('h'));
        w.Receive(ChatRecord::finished(Lines + 1, huge));
        const QString cut = items(w.remoteTranscript()).at(ChatWindow::MaxTranscriptLines - 2);
        QVERIFY(cut.startsWith(QStringLiteral("3001: hhh")));
        QVERIFY(cut.endsWith(QStringLiteral(" [cut: 100006 characters in all]")));
        QCOMPARE(cut.size(),
                 ChatRecord::MaxShownLength + QStringLiteral(" [cut: 100006 characters in all]").size());
        QVERIFY(
            ch.commands.last().startsWith(QStringLiteral("ECHO: 3001: ") + huge + QStringLiteral("\r, ")));
        QVERIFY(ch.finishedLines.last().size() < ChatRecord::MaxShownLength + 100);
        // Long lines go sooner: the transcript keeps its characters bounded too.
        for (int n = 0; n < 100; ++n)
            w.Receive(ChatRecord::finished(n, huge));
        qsizetype held = 0;
        for (const QString& line : items(w.remoteTranscript()))
            held += line.size();
        QVERIFY(held <= ChatWindow::MaxTranscriptLength);
    }

    void close_data()
    {
        QTest::addColumn<int>("role");
        QTest::addColumn<bool>("controlDown");
        QTest::addColumn<int>("socketCloses");
        QTest::addColumn<QStringList>("sent");

        QTest::newRow("client closes its socket and tells the peer")
            << 1 << false << 1 << QStringList{"ChatClose"};
        QTest::newRow("server leaves its socket to the peer") << 2 << false << 0 << QStringList{"ChatClose"};
        QTest::newRow("control channel down: nothing is sent") << 1 << true << 1 << QStringList{};
    }

    void close()
    {
        QFETCH(int, role);
        QFETCH(bool, controlDown);
        QFETCH(int, socketCloses);
        QFETCH(QStringList, sent);
        RecordingChannel ch;
        ch.state.MyRole = role;
        ch.state.ControlDown = controlDown;
        ChatWindow w(ch, ch.log);
        w.open();
        w.closeAction()->trigger();
        QVERIFY(!w.isVisible());
        QVERIFY(!w.isLoaded());
        QVERIFY(!w.liveUpdateTimer().isActive());
        QCOMPARE(ch.buttonEnables, 1);
        QCOMPARE(ch.socketCloses, socketCloses);
        QCOMPARE(ch.commands, sent);
        // The peer's "ChatClose" crossing ours finds the window closed and does nothing.
        w.close();
        QCOMPARE(ch.buttonEnables, 1);
        QCOMPARE(ch.commands, sent);
    }

    // Reopening starts afresh, and what arrives while closed is dropped without reopening.
    void reloadResets()
    {
        RecordingChannel ch;
        ChatWindow w(ch, ch.log);
        w.open();
        QTest::keyClicks(w.sendBox(), QStringLiteral("x"));
        QTest::keyClick(w.sendBox(), Qt::Key_Return);
        w.Receive(ChatRecord::finished(1, QStringLiteral("y")) + QStringLiteral("2: cut off"));
        QCOMPARE(w.ChatTail(), QStringLiteral("2: cut off"));
        w.close();
        ch.commands.clear();
        w.Receive(ChatRecord::finished(5, QStringLiteral("late")));
        QVERIFY(!w.isVisible());
        QVERIFY(ch.commands.isEmpty());
        w.open();
        QCOMPARE(w.chatLineNo(), 1);
        QCOMPARE(w.ChatTail(), QString());
        QCOMPARE(items(w.remoteTranscript()), QStringList{QString()});
        QCOMPARE(w.ownTranscript()->count(), 0);
        w.Receive(QStringLiteral("$$XX$$$$ZZ$$"));
        QCOMPARE(items(w.remoteTranscript()), QStringList{QString()});
        QCOMPARE(ch.commands.size(), 1);
    }

    // The controls follow the window's inner size as the layout table gives it.
    void layout()
    {
        RecordingChannel ch;
        ChatWindow w(ch, ch.log);
        w.open();
        const QWidget* area = w.centralWidget();
        QCOMPARE(w.remoteFrame()->y(), 0);
        QCOMPARE(w.remoteFrame()->width(), area->width());
        QVERIFY(w.ownFrame()->y() >= area->height() / 2 - 1 && w.ownFrame()->y() <= area->height() / 2 + 1);
        QVERIFY(w.sendBox()->geometry().bottom() < area->height());
        QVERIFY(w.remoteTranscript()->height() > 0 && w.ownTranscript()->height() > 0);
        QVERIFY(w.sendBox()->geometry().left() > w.sendLabel()->geometry().left());
    }
};

QTEST_MAIN(TestTextComm)
#include "tst_textcomm.moc"
