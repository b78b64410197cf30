// SPDX-License-Identifier: GPL-3.0-or-later
// The answering machine without sockets: the transfer's bytes, counts and replies on both ends,
// the play loop over the message engine (audio into no file, as fast as it is taken), and the
// answering machine window's delete and export.
#include "Similarity.h"

#include <AnsweringMachineWindow.h>
#include <ExitAfterTests.h>
#include <FileBackend.h>
#include <GsmCodec.h>
#include <MessageExport.h>
#include <MessageStore.h>
#include <MessageTransfer.h>
#include <PlayLoop.h>
#include <ProgramState.h>
#include <SettingsStore.h>
#include <SoundFile.h>
#include <TestPlatform.h>
#include <WaveStream.h>

#include <Dialogs.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <sndfile.h>

#include <cmath>
#include <memory>

namespace {
// Each byte depends on its position, so a lost, repeated or shifted slice shows up in a
// comparison. The i / 97 term breaks the 256-byte period of i * 31: byte 0 is 0, but byte 256 is
// 2. A shorter pattern is the beginning of a longer one.
QByteArray pattern(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 31 + i / 97) & 0xFF);
    return bytes;
}

// One call of the transfer's send callback, recorded instead of going out on a control channel.
// withFiller is the callback's second argument.
struct Sent {
    QString body;
    bool withFiller;
};

} // namespace

// Qt Test runs init() and cleanup() around each test function and around each row of its _data
// function, so no row sees the files, settings or audio queue of another. The tests drive
// MessageTransfer, PlayLoop and the window directly and read the results from m_sent, m_state,
// signals and the files in m_dir.
class TestAnswering : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void messageStoredAsSent_data();
    void messageStoredAsSent();
    void messageCappedAtTwentyMinutes();
    void greetingKeptToItsAnnouncedSize_data();
    void greetingKeptToItsAnnouncedSize();
    void nothingExpectedNothingKept();
    void fullStoreTakesNoMessage_data();
    void fullStoreTakesNoMessage();

    void messageFileCutIntoChunks_data();
    void messageFileCutIntoChunks();
    void playLoop_data();
    void playLoop();

    void playButtonsActOnlyWhilePlaying();
    void windowDeletesAndRenumbers();
    void listSaysWhenEmptyAndShowsWholeColumns();
    void exportWritesStandardWav();
    void exportKeepsWholeMessage_data();
    void exportKeepsWholeMessage();

private:
    // Entries live in the test's settings and the message files in m_dir, so a test can prepare
    // either one behind the store's back.
    MessageStore store() { return MessageStore(m_platform->settings, m_dir->path()); }
    // Replaces a file that already exists. A failed QVERIFY returns only from this helper: the
    // test is marked as failed but runs on.
    void writeFile(const QString& name, const QByteArray& bytes)
    {
        QFile f(m_dir->filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // The transfer counts in m_state and replies through the callback, so m_sent holds the replies
    // in the order they were made. The callback captures this, so a transfer must not outlive the
    // test object.
    std::unique_ptr<MessageTransfer> transfer()
    {
        return std::make_unique<MessageTransfer>(m_state, [this](const QString& body, bool filler) {
            m_sent.append({body, filler});
        });
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TestPlatform> m_platform;
    std::unique_ptr<WaveStream> m_engine;
    // Unlike the platform and the engine, this object is not made anew for each row; init() has to
    // reset it, or byte counts would carry over.
    ProgramState m_state;
    QList<Sent> m_sent;
};

void TestAnswering::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_platform = std::make_unique<TestPlatform>();
    m_state.reset();
    m_sent.clear();
    // No input and no output file, and no real-time pacing: a play loop over seconds of audio ends
    // as soon as the chunks have been taken.
    m_platform->audio.choose(
        std::make_unique<FileBackend>(QString(), QString(), FileBackend::Pacing::AsFastAsTaken));
    m_engine = std::make_unique<WaveStream>(m_platform->audio, m_platform->dialogs, m_platform->messages);
    m_engine->InitACMCodec(49, 0.2f);
}

void TestAnswering::cleanup()
{
    // The engine is built on the platform's audio, dialogs and messages, so it goes before the
    // platform does.
    m_engine.reset();
    m_platform.reset();
    m_dir.reset();
}

void TestAnswering::messageStoredAsSent_data()
{
    QTest::addColumn<QList<int>>("arrivals");
    // The arrivals of each row must add up to 3250, the size of the message they are cut from: 1 +
    // 324 + 700 + 2000 + 225 in the last one.
    QTest::newRow("ten slices") << QList<int>(10, 325);
    QTest::newRow("all at once") << QList<int>{3250};
    QTest::newRow("cut across slices") << QList<int>{1, 324, 700, 2000, 225};
}

// A message of 10 slices is the file's exact bytes; every arrival is acknowledged by its own
// count without filler, and the counts add up to what was sent.
void TestAnswering::messageStoredAsSent()
{
    QFETCH(QList<int>, arrivals);
    auto t = transfer();
    QSignalSpy stored(t.get(), &MessageTransfer::messageStored);
    MessageStore s = store();
    // An entry numbered 1 is there already, so the new message must become number 2 and the second
    // row of the list.
    s.Add_Entry(1, {QStringLiteral("Old"), {}, {}, {}, {}});
    const MessageEntry caller{QStringLiteral("Ann"), QStringLiteral("now"), QStringLiteral("ann@example.org"),
                              QStringLiteral("annhost"), QStringLiteral("10.1.1.1")};
    QCOMPARE(t->FirstLeaveMessage(s, caller), 2);
    QCOMPARE(m_sent.size(), 1);
    QCOMPARE(m_sent[0].body, QStringLiteral("FirstLeaveMessageOK"));
    QVERIFY(m_sent[0].withFiller);
    // BytesOut stands at -1, as it also does after a complete greeting; the arriving message is
    // counted in BytesIn.
    QCOMPARE(m_state.BytesOut, -1);

    const QByteArray message = pattern(3250);
    int at = 0;
    for (int n : arrivals) {
        t->Receive(message.mid(at, n));
        at += n;
    }
    int acknowledged = 0;
    // Entry 0 is the go-ahead, so the acknowledgements start at entry 1.
    for (const Sent& sent : m_sent.mid(1)) {
        QVERIFY(sent.body.startsWith(QLatin1String("MessageByteRec")));
        QVERIFY(!sent.withFiller);
        // "MessageByteRec" has 14 characters, so the rest is the count: "MessageByteRec324" gives
        // 324.
        acknowledged += sent.body.mid(14).toInt();
    }
    QCOMPARE(m_sent.size(), 1 + arrivals.size());
    QCOMPARE(acknowledged, 3250);
    QCOMPARE(m_state.BytesIn, 3250);
    t->FinishLeaveMessage();
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored[0][0].toInt(), 2);
    QFile file(s.filePath(2));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), message);
    // The list is in number order here, so index 1 is message 2; all five fields of the caller
    // must come back unchanged.
    QVERIFY(s.LoadMessageList()[1].entry == caller);
}

// Past 20 minutes of audio the bytes are acknowledged and dropped: the file stops growing.
void TestAnswering::messageCappedAtTwentyMinutes()
{
    auto t = transfer();
    QSignalSpy capped(t.get(), &MessageTransfer::messageCapped);
    MessageStore s = store();
    const int number = t->FirstLeaveMessage(s, {QStringLiteral("Ann"), {}, {}, {}, {}});
    const QByteArray slice(65000, 'x');
    // The division rounds down, so three more slices pass the limit by at least two whole slices,
    // whatever its exact value.
    const int slices = int(MessageTransfer::MaxMessageBytes / slice.size()) + 3;
    for (int i = 0; i < slices; ++i)
        t->Receive(slice);
    // BytesIn goes on counting past the limit, and each dropped slice still gets its
    // acknowledgement, so a caller that waits for its counts to add up is not left hanging.
    QCOMPARE(m_state.BytesIn, slices * 65000);
    QCOMPARE(m_sent.size(), 1 + slices);
    t->FinishLeaveMessage();
    // The file ends exactly at the limit, and the cap is signalled once although several slices
    // fell beyond it.
    QCOMPARE(QFileInfo(s.filePath(number)).size(), MessageTransfer::MaxMessageBytes);
    QCOMPARE(capped.size(), 1);
}

void TestAnswering::greetingKeptToItsAnnouncedSize_data()
{
    QTest::addColumn<int>("announced");
    QTest::addColumn<QList<int>>("arrivals");
    QTest::addColumn<QStringList>("panel");
    QTest::addColumn<int>("kept");
    // The panel counts down what is still missing: 10000 - 4096 = 5904, 5904 - 4096 = 1808, then
    // 0, and "Idle" once the greeting is complete.
    QTest::newRow("10000 bytes in blocks")
        << 10000 << QList<int>{4096, 4096, 1808}
        << QStringList{"Bytes Remaining 5904", "Bytes Remaining 1808", "Bytes Remaining 0", "Idle"} << 10000;
    // The first arrival of 150 bytes already covers the 100 announced, so 50 of them are cut off
    // and the later 20 add no further text.
    QTest::newRow("more than announced")
        << 100 << QList<int>{150, 20} << QStringList{"Bytes Remaining 0", "Idle"} << 100;
    // 500 - 200 leaves 300 to wait for. A kept value of -1 tells the test to expect no completion.
    QTest::newRow("shorter than announced: waits")
        << 500 << QList<int>{200} << QStringList{"Bytes Remaining 300"} << -1;
}

// The caller keeps what the peer announced and no more, plays it once, and drops what follows.
void TestAnswering::greetingKeptToItsAnnouncedSize()
{
    QFETCH(int, announced);
    QFETCH(QList<int>, arrivals);
    QFETCH(QStringList, panel);
    QFETCH(int, kept);
    // Left over from an earlier greeting: MessageSize has to empty the file, or old bytes could be
    // mixed with the new ones.
    writeFile(QStringLiteral("TempMsg.wav"), "stale");
    auto t = transfer();
    QStringList texts;
    connect(t.get(), &MessageTransfer::leaveStatus, this, [&](const QString& text) { texts << text; });
    QSignalSpy complete(t.get(), &MessageTransfer::greetingComplete);
    // MessageSize is given only the folder; the announced size reaches it through BytesOut, which
    // must therefore be set first.
    m_state.BytesOut = announced;
    const QString path = m_dir->filePath(QStringLiteral("TempMsg.wav"));
    t->MessageSize(m_dir->path()); // the private folder
    QCOMPARE(QFileInfo(path).size(), 0);
    // The 200 extra bytes make the surplus real data, so a file that kept too much would differ in
    // length and content.
    const QByteArray greeting = pattern(announced + 200);
    int at = 0;
    for (int n : arrivals) {
        t->Receive(greeting.mid(at, n));
        at += n;
    }
    QCOMPARE(texts, panel);
    QCOMPARE(complete.size(), kept >= 0 ? 1 : 0);
    if (kept >= 0) {
        QCOMPARE(m_state.BytesOut, -1);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), greeting.left(kept));
    }
}

// Bytes with no transfer open (before a message starts, after it finished) are dropped, and
// nothing is acknowledged or played for them.
void TestAnswering::nothingExpectedNothingKept()
{
    auto t = transfer();
    QSignalSpy complete(t.get(), &MessageTransfer::greetingComplete);
    t->Receive(pattern(100));
    MessageStore s = store();
    const int number = t->FirstLeaveMessage(s, {QStringLiteral("Ann"), {}, {}, {}, {}});
    t->Receive(pattern(10));
    t->FinishLeaveMessage();
    // The message is finished, so these 100 bytes may change neither its 10-byte file nor the
    // number of replies.
    t->Receive(pattern(100));
    QCOMPARE(m_sent.size(), 2); // the go-ahead and one acknowledgement
    QCOMPARE(QFileInfo(s.filePath(number)).size(), 10);
    QCOMPARE(complete.size(), 0);
}

void TestAnswering::fullStoreTakesNoMessage_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<int>("entries");
    QTest::addColumn<int>("number"); // the new message's, 0 when refused
    // A new number comes after the highest one found in the file names, in either letter case,
    // while fullness goes by the entries: with msg1000.gsm and no entries the store has room, and
    // the message becomes 1001.
    QTest::newRow("a stray msg1000.gsm is no message") << QStringList{"msg1000.gsm"} << 0 << 1001;
    QTest::newRow("nor is MSG4711.GSM") << QStringList{"MSG4711.GSM"} << 0 << 4712;
    QTest::newRow("999 messages take one more") << QStringList{} << 999 << 1000;
    QTest::newRow("1000 messages are full") << QStringList{} << 1000 << 0;
    // No entries, yet the store reports itself full, because 999999999 is the last number it can
    // give to a message.
    QTest::newRow("no number left to name it") << QStringList{"Msg999999999.gsm"} << 0 << 0;
}

// The store counts its messages, not its highest number. A full store gives no go-ahead, so
// nothing is recorded into nothing.
void TestAnswering::fullStoreTakesNoMessage()
{
    QFETCH(QStringList, files);
    QFETCH(int, entries);
    QFETCH(int, number);
    for (const QString& name : files)
        writeFile(name, "x");
    // Written at once: a thousand saves one by one take long.
    QByteArray ini = "[Messages]\n";
    // Each value has five fields, each closed by "$$ZZ$$": the name "Old", the date "d", and empty
    // e-mail, address and IP.
    for (int n = 1; n <= entries; ++n)
        ini += "Msg" + QByteArray::number(n) + "=Old$$ZZ$$d$$ZZ$$$$ZZ$$$$ZZ$$$$ZZ$$\n";
    QFile file(m_platform->settings.path());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(ini) == ini.size());
    // Closing flushes the buffered text, so the store made next reads the whole file.
    file.close();
    MessageStore s = store();
    auto t = transfer();
    QSignalSpy full(t.get(), &MessageTransfer::storeFull);
    QCOMPARE(s.isFull(), number == 0);
    QCOMPARE(t->FirstLeaveMessage(s, {QStringLiteral("Ann"), {}, {}, {}, {}}), number);
    QCOMPARE(full.size(), number == 0 ? 1 : 0);
    // After a refusal these bytes must bring no acknowledgement; after a go-ahead they bring
    // "MessageByteRec325".
    t->Receive(pattern(325));
    QStringList bodies;
    for (const Sent& sent : m_sent)
        bodies << sent.body;
    QCOMPARE(bodies, number ? QStringList({"FirstLeaveMessageOK", "MessageByteRec325"}) : QStringList());
    // The entry counts from the go-ahead on, although FinishLeaveMessage has not been called.
    QCOMPARE(s.count(), entries + (number ? 1 : 0));
}

void TestAnswering::messageFileCutIntoChunks_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("chunks");
    // A chunk is 325 bytes: 3300 = 10 * 325 + 50, and the incomplete chunk at the end is left out.
    QTest::newRow("3300 bytes: the last 50 are not played") << 3300 << 10;
    // The file has 600 chunks of 0.2 s, but only 501 of them, 501 * 0.2 = 100.2 s, are queued.
    QTest::newRow("beyond 100.2 s: the first 501 chunks") << 325 * 600 << 501;
    QTest::newRow("empty") << 0 << 0;
}

void TestAnswering::messageFileCutIntoChunks()
{
    QFETCH(int, size);
    QFETCH(int, chunks);
    writeFile(QStringLiteral("Msg1.gsm"), pattern(size));
    PlayLoop loop(*m_engine);
    QVERIFY(loop.PlayMessageFile(m_dir->filePath(QStringLiteral("Msg1.gsm"))));
    QCOMPARE(m_engine->chunksInStream(PlayLoop::Stream), chunks);
    // An empty file still counts as played, with 0 chunks; only a file that cannot be found
    // returns false.
    QVERIFY(!loop.PlayMessageFile(m_dir->filePath(QStringLiteral("Msg9.gsm"))));
}

void TestAnswering::playLoop_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<bool>("continuous");
    QTest::addColumn<QString>("press"); // "button@message": pressed while that message plays
    QTest::addColumn<QList<int>>("played");
    QTest::addColumn<QList<int>>("selected");
    // selected lists the rows the loop moves to, so the starting row is not in it: after message 2
    // the selection goes to 3, which is not played without continuous.
    QTest::newRow("one message, selection moves on")
        << 2 << false << QString() << QList<int>{2} << QList<int>{3};
    // Message 5 is the last, so there is no further row to move to after it.
    QTest::newRow("continuous from 3 of 5")
        << 3 << true << QString() << QList<int>{3, 4, 5} << QList<int>{4, 5};
    QTest::newRow("previous during 1 replays 1") << 1 << true << QStringLiteral("previous@1")
                                                 << QList<int>{1, 1, 2, 3, 4, 5} << QList<int>{1, 2, 3, 4, 5};
    QTest::newRow("previous during 3 goes back to 2")
        << 3 << true << QStringLiteral("previous@3") << QList<int>{3, 2, 3, 4, 5} << QList<int>{2, 3, 4, 5};
    QTest::newRow("next skips the rest of 2")
        << 2 << true << QStringLiteral("next@2") << QList<int>{2, 3, 4, 5} << QList<int>{3, 4, 5};
    // Stop ends the playing, but the selection still moves on to 5, ready for the next Play.
    QTest::newRow("stop during 4") << 3 << true << QStringLiteral("stop@4") << QList<int>{3, 4}
                                   << QList<int>{4, 5};
    // messageStarted is expected for message 2 as well, although its file is missing; the failure
    // shows only as one fileError.
    QTest::newRow("a missing file plays nothing and goes on")
        << 1 << true << QStringLiteral("missing@2") << QList<int>{1, 2, 3, 4, 5} << QList<int>{2, 3, 4, 5};
}

// The loop over five messages of 30 chunks each, with a button pressed from inside the
// engine's wait while one of them plays.
void TestAnswering::playLoop()
{
    QFETCH(int, start);
    QFETCH(bool, continuous);
    QFETCH(QString, press);
    QFETCH(QList<int>, played);
    QFETCH(QList<int>, selected);
    // "previous@3" splits into "previous" and 3. An empty press gives 0, which matches none of the
    // messages 1 to 5, so no button is pressed.
    const QString button = press.section(QLatin1Char('@'), 0, 0);
    const int during = press.section(QLatin1Char('@'), 1).toInt();
    for (int n = 1; n <= 5; ++n) {
        if (!(button == QLatin1String("missing") && n == during))
            writeFile(QStringLiteral("Msg%1.gsm").arg(n), pattern(325 * 30));
    }

    PlayLoop loop(*m_engine);
    loop.setContinuous(continuous);
    QList<int> started, rows;
    int errors = 0;
    bool pressed = false;
    connect(&loop, &PlayLoop::rowSelected, this, [&](int n) { rows << n; });
    connect(&loop, &PlayLoop::fileError, this, [&] { ++errors; });
    connect(&loop, &PlayLoop::messageStarted, this, [&](int n) {
        started << n;
        // The button is pressed once only. With "previous@1", message 1 starts again after the
        // press, and pressing again each time would replay it without end.
        if (n != during || pressed || button == QLatin1String("missing"))
            return;
        pressed = true;
        // Runs inside PlayWave's wait, as a click would.
        QTimer::singleShot(0, &loop, [&loop, button] {
            if (button == QLatin1String("previous"))
                loop.previous();
            else if (button == QLatin1String("next"))
                loop.next();
            else
                loop.stop();
        });
    });
    QSignalSpy finished(&loop, &PlayLoop::finished);
    // play() returns only when the loop has ended, so the results can be checked right after it.
    loop.play(start, 5, [this](int n) { return m_dir->filePath(QStringLiteral("Msg%1.gsm").arg(n)); });
    QCOMPARE(finished.size(), 1);
    QCOMPARE(started, played);
    QCOMPARE(rows, selected);
    QCOMPARE(errors, button == QLatin1String("missing") ? 1 : 0);
    // Whatever was left of a stopped message is gone; the buttons are flat again.
    QCOMPARE(m_engine->chunksInStream(PlayLoop::Stream), 0);
    QCOMPARE(m_engine->StreamInQueue(), 0);
    QVERIFY(!loop.stopRequested() && !loop.previousPressed() && !loop.nextPressed() && !loop.running());
}

// Delete in the window: a box without a selection; with one, the rows, their numbers and
// the count follow the store.
void TestAnswering::windowDeletesAndRenumbers()
{
    MessageStore s = store();
    for (int n = 1; n <= 4; ++n) {
        s.Add_Entry(n, {QString(QChar('A' + n - 1)), QStringLiteral("d"), {}, {}, {}});
        // Message n has n bytes, so a file's size tells which message it holds even after
        // renumbering.
        writeFile(QStringLiteral("Msg%1.gsm").arg(n), QByteArray(n, 'x'));
    }
    PlayLoop loop(*m_engine);
    QStringList topics;
    AnsweringMachineWindow::Hooks hooks;
    hooks.showHelpTopic = [&topics](const QString& keyword) { topics << keyword; };
    // The hooks refer to s and topics, and the window uses loop, so all of them are declared
    // before the window and outlive it.
    AnsweringMachineWindow form([&s] { return s; }, loop, m_platform->dialogs, hooks);
    form.findChild<QAction*>(QStringLiteral("Help"))->trigger();
    QCOMPARE(topics, QStringList{"Answering Machine"});
    QCOMPARE(form.messageCountBox()->text(), QStringLiteral("4"));
    QCOMPARE(form.selectedRow(), 1);
    form.messageList()->clearSelection();
    form.deleteButton()->click();
    QCOMPARE(m_platform->dialogs.texts(), QStringList{"Select a Message to Delete"});
    form.playButton()->click();
    QCOMPARE(m_platform->dialogs.texts().last(), QStringLiteral("Select a Message to Play"));

    // Delete asks first; No keeps the message.
    form.selectRow(2);
    // Dialog answers are scripted: they must be queued before the click, because the box is
    // answered while the click is still being handled.
    m_platform->dialogs.answers << Dialogs::No;
    form.deleteButton()->click();
    QCOMPARE(m_platform->dialogs.shown.last().icon, Dialogs::Icon::Question);
    QCOMPARE(m_platform->dialogs.texts().last(),
             QStringLiteral("Delete the message from B (d)? It cannot be brought back."));
    QCOMPARE(form.messageList()->topLevelItemCount(), 4);
    QCOMPARE(QFileInfo(s.filePath(2)).size(), 2);
    m_platform->dialogs.answers << Dialogs::Yes;
    form.deleteButton()->click();
    QStringList rows;
    for (int i = 0; i < form.messageList()->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = form.messageList()->topLevelItem(i);
        // Column 0 is the caller's name and column 5 the message number, so "C2" means that C
        // moved from number 3 to 2.
        rows << item->text(0) + item->text(5);
    }
    QCOMPARE(rows, (QStringList{"A1", "C2", "D3"}));
    QCOMPARE(form.messageCountBox()->text(), QStringLiteral("3"));
    // Msg2.gsm now has 3 bytes: it is C's recording, moved down together with its entry.
    QCOMPARE(QFileInfo(s.filePath(2)).size(), 3);
    // D's file was moved from 4 to 3, so no file may remain under the last number.
    QVERIFY(!QFile::exists(m_dir->filePath(QStringLiteral("Msg4.gsm"))));
}

// Speech compressed as a message comes out of Export as 16-bit 8 kHz PCM that sounds like it.
void TestAnswering::exportWritesStandardWav()
{
    SF_INFO in{};
    SNDFILE* speech = sf_open(QFile::encodeName(fixture("speech.wav")).constData(), SFM_READ, &in);
    QVERIFY(speech);
    std::vector<int16_t> source(size_t(in.frames));
    sf_read_short(speech, source.data(), in.frames);
    sf_close(speech);
    GsmEncoder encoder;
    std::vector<uint8_t> blocks;
    encoder.encode(source.data(), source.size(), blocks);
    MessageStore s = store();
    s.Add_Entry(1, {QStringLiteral("Ann"), {}, {}, {}, {}});
    // The name is in lower case, unlike the Msg1.gsm of other tests; export has to find the file
    // all the same.
    writeFile(QStringLiteral("msg1.gsm"),
              QByteArray(reinterpret_cast<const char*>(blocks.data()), qsizetype(blocks.size())));

    PlayLoop loop(*m_engine);
    AnsweringMachineWindow form([&s] { return s; }, loop, m_platform->dialogs, {});
    const QString target = m_dir->filePath(QStringLiteral("out.wav"));
    m_platform->dialogs.files << target;
    form.exportButton()->click();
    QCOMPARE(m_platform->dialogs.shown.last().kind, QStringLiteral("save"));
    QCOMPARE(m_platform->dialogs.shown.last().text, QStringLiteral("Wave files (*.wav)"));

    SF_INFO info{};
    SNDFILE* out = sf_open(QFile::encodeName(target).constData(), SFM_READ, &info);
    QVERIFY(out);
    QCOMPARE(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    QCOMPARE(info.samplerate, 8000);
    QCOMPARE(info.channels, 1);
    // Each 65-byte block decodes to 320 samples: 650 bytes, for example, give 10 blocks and 3200
    // frames.
    QCOMPARE(info.frames, sf_count_t(blocks.size() / 65 * 320));
    std::vector<int16_t> decoded(size_t(info.frames));
    // sf_read_short counts single samples, not frames; the two are equal because the file was just
    // checked to be mono.
    sf_read_short(out, decoded.data(), info.frames);
    sf_close(out);
    const std::vector<double> a(source.begin(), source.end()), b(decoded.begin(), decoded.end());
    // GSM is lossy, so the test asks for a likeness, not for equal samples. The export may lag the
    // speech by up to 40 samples, 5 ms at 8 kHz.
    QVERIFY2(similarity(a, b, 40) > 0.8, "the exported audio does not match the speech");
}

// Stop or previous pressed while nothing plays does nothing: the next Play plays the message
// chosen, and the buttons stay flat.
void TestAnswering::playButtonsActOnlyWhilePlaying()
{
    const QString heard = m_dir->filePath(QStringLiteral("heard.wav"));
    // The engine was made on the backend from init(), so it goes before that backend is replaced
    // and is built again on the new one.
    m_engine.reset();
    auto backend = std::make_unique<FileBackend>(QString(), heard, FileBackend::Pacing::AsFastAsTaken);
    // Ownership moves to the platform's audio in the next line; this pointer only reads the output
    // length and holds while that backend stays chosen.
    FileBackend* output = backend.get();
    m_platform->audio.choose(std::move(backend));
    m_engine = std::make_unique<WaveStream>(m_platform->audio, m_platform->dialogs, m_platform->messages);
    m_engine->InitACMCodec(49, 0.2f);
    MessageStore s = store();
    for (int n = 1; n <= 4; ++n) {
        s.Add_Entry(n, {QString(QChar('A' + n - 1)), QStringLiteral("d"), {}, {}, {}});
        writeFile(QStringLiteral("Msg%1.gsm").arg(n), pattern(325 * 5));
    }
    PlayLoop loop(*m_engine);
    AnsweringMachineWindow form([&s] { return s; }, loop, m_platform->dialogs, {});
    QList<int> started, moved;
    connect(&loop, &PlayLoop::messageStarted, this, [&](int n) { started << n; });
    connect(&loop, &PlayLoop::rowSelected, this, [&](int n) { moved << n; });

    // A stop request remembered from this click would end the Play below before the message was
    // heard.
    QTest::mouseClick(form.stopButton(), Qt::LeftButton);
    QVERIFY(!form.stopButton()->isDown());
    form.selectRow(2);
    QTest::mouseClick(form.playButton(), Qt::LeftButton);
    QCOMPARE(started, QList<int>{2});
    // A 325-byte chunk is 5 blocks of 65 bytes, 5 * 320 = 1600 samples, and the message has 5
    // chunks: 8000 samples, so it was played in full.
    QCOMPARE(output->outputLength(), uint64_t(5 * 1600));

    QTest::mouseClick(form.previousButton(), Qt::LeftButton);
    QVERIFY(!form.previousButton()->isDown());
    form.selectRow(3);
    QTest::mouseClick(form.playButton(), Qt::LeftButton);
    QCOMPARE(started, (QList<int>{2, 3}));
    QCOMPARE(moved, (QList<int>{3, 4})); // on to the next, not back
    // Another 8000 samples, 16000 in all: message 3 was heard once, whole, and nothing else with
    // it.
    QCOMPARE(output->outputLength(), uint64_t(10 * 1600));
    for (QToolButton* b : {form.previousButton(), form.playButton(), form.stopButton(), form.nextButton()})
        QVERIFY(!b->isDown());
}

// An empty list says so and counts no message; the window resizes, and its columns are as wide
// as what they show.
void TestAnswering::listSaysWhenEmptyAndShowsWholeColumns()
{
    PlayLoop loop(*m_engine);
    MessageStore s = store();
    AnsweringMachineWindow form([&s] { return s; }, loop, m_platform->dialogs, {});
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QVERIFY(form.emptyNote()->isVisible());
    QCOMPARE(form.messageNumberLabel()->text(), QStringLiteral("0"));
    // Equal minimum and maximum sizes would fix the window's size.
    QVERIFY(form.minimumSize() != form.maximumSize());

    const MessageEntry long_{
        QStringLiteral("Annabel Longname-Smith"), QStringLiteral("Wednesday 31/12/2025 23:59:59"),
        QStringLiteral("annabel.longname-smith@mail.example.org"),
        QStringLiteral("workstation-17.branch.example.org"), QStringLiteral("192.168.100.200")};
    s.Add_Entry(1, long_);
    // The entry was added behind the window's back, so the list has to be loaded again to show it.
    form.LoadMessageList();
    QVERIFY(!form.emptyNote()->isVisible());
    QCOMPARE(form.messageNumberLabel()->text(), QStringLiteral("1"));
    const QFontMetrics metrics(form.messageList()->font());
    // The texts stand in the order of the first five columns, so the index serves both the text
    // and its column.
    const QStringList texts{long_.Name, long_.DateTime, long_.Email, long_.Address, long_.IP};
    int total = 0;
    for (int c = 0; c < texts.size(); ++c) {
        QVERIFY2(form.messageList()->columnWidth(c) >= metrics.horizontalAdvance(texts[c]),
                 qPrintable(QStringLiteral("column %1 cuts its text").arg(c)));
        total += form.messageList()->columnWidth(c);
    }
    // The window can show all columns only where the screen has room for them, with 100 pixels to
    // spare. The check retries because a resize takes effect through the event loop.
    if (total < form.screen()->availableGeometry().width() - 100)
        QTRY_VERIFY(form.messageList()->viewport()->width() >= total);
}

void TestAnswering::exportKeepsWholeMessage_data()
{
    QTest::addColumn<int>("blocks");
    QTest::addColumn<int>("extra"); // bytes of a last part block
    // 3 blocks must give 960 samples; an export that worked in pairs of blocks would lose or
    // invent 320.
    QTest::newRow("an odd number of blocks") << 3 << 0;
    // 4 blocks and 30 bytes must give 1280 samples: the part block cannot be decoded and adds
    // nothing.
    QTest::newRow("a part block after them") << 4 << 30;
    // 30000 * 320 samples at 8 kHz are 1200 s, far beyond the 100.2 s that PlayMessageFile queues,
    // so export must not share that limit.
    QTest::newRow("twenty minutes") << 30000 << 0;
}

// Export writes exactly 320 samples for each whole block, however long the message is, and
// they are the message's own samples.
void TestAnswering::exportKeepsWholeMessage()
{
    QFETCH(int, blocks);
    QFETCH(int, extra);
    std::vector<int16_t> tone(size_t(blocks) * 320);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = int16_t(8000 * std::sin(double(i) * 0.3));
    GsmEncoder encoder;
    std::vector<uint8_t> bytes;
    encoder.encode(tone.data(), tone.size(), bytes);
    QByteArray gsm(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    // The part block goes only into the file's bytes. The reference decoded below comes from the
    // whole blocks alone.
    gsm += pattern(extra);
    MessageStore s = store();
    s.Add_Entry(1, {QStringLiteral("Ann"), {}, {}, {}, {}});
    writeFile(QStringLiteral("Msg1.gsm"), gsm);

    PlayLoop loop(*m_engine);
    AnsweringMachineWindow form([&s] { return s; }, loop, m_platform->dialogs, {});
    const QString target = m_dir->filePath(QStringLiteral("out.wav"));
    m_platform->dialogs.files << target;
    form.exportButton()->click();
    SF_INFO info{};
    SNDFILE* out = sf_open(QFile::encodeName(target).constData(), SFM_READ, &info);
    QVERIFY(out);
    std::vector<int16_t> exported(size_t(info.frames));
    sf_read_short(out, exported.data(), info.frames);
    sf_close(out);
    QCOMPARE(info.frames, sf_count_t(blocks) * 320);
    // A GSM decoder carries state from frame to frame, so equal samples also show that the export
    // decoded the message from its start, in order and without a restart in between.
    GsmDecoder decoder;
    std::vector<int16_t> decoded;
    decoder.decode(bytes.data(), bytes.size(), decoded);
    QVERIFY(exported == decoded);
}

int main(int argc, char** argv)
{
    // The tests create widgets, which need a QApplication rather than a QCoreApplication.
    return execAndExit<QApplication, TestAnswering>(argc, argv);
}
#include "tst_answering.moc"
