// SPDX-License-Identifier: GPL-3.0-or-later
// Where the program's files go. A peer's bytes never reach a file someone put in the start or the
// data folder under a temporary file's name: pictures and greetings go through a private folder
// of each copy, which is gone when the copy ends. Two copies started in one folder keep their
// pictures apart, and message files kept in the start folder by earlier versions move to the
// data folder once. Binds the fixed ports: runs in its own network namespace.
#include <ControlPeer.h>
#include <ProgramCopy.h>
#include <ProgramSide.h>

#include <ExitAfterTests.h>
#include <MessageStore.h>
#include <ScribbleBoard.h>
#include <ScribbleService.h>
#include <ScribbleSurface.h>
#include <WhiteboardWindow.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QStringList TemporaryNames{"temp.bmp", "temp1.bmp", "TempMsg.wav"};

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

bool write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A whiteboard record on the wire (the same 11 bytes as the record codec's).
QByteArray record(int cmd, int32_t vl1 = 0)
{
    QByteArray out;
    auto put = [&out](uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            out.append(char((v >> (8 * i)) & 0xFF));
    };
    put(uint32_t(cmd), 2);
    put(0, 2);
    put(uint32_t(vl1), 4);
    put(0, 3);
    return out;
}

// Whether bytes, cut into records from their start, hold one of command cmd (the other fields
// carry what the sender's last record left there).
bool hasRecord(const QByteArray& bytes, int cmd)
{
    for (qsizetype at = 0; at + 11 <= bytes.size(); at += 11)
        if (uint8_t(bytes[at]) == cmd && bytes[at + 1] == 0)
            return true;
    return false;
}

// In folder, under every temporary file's name, either a link to a file of victims or a file of
// the user's own; check() says what changed, empty when nothing did.
class Traps {
public:
    Traps(const QString& folder, bool links, const QTemporaryDir& victims) : m_folder(folder), m_links(links)
    {
        for (const QString& name : TemporaryNames) {
            const QString target = QDir(victims.path()).filePath(QFileInfo(folder).fileName() + name);
            write(target, "VICTIM " + name.toLatin1());
            if (links)
                QFile::link(target, QDir(folder).filePath(name));
            else
                write(QDir(folder).filePath(name), "USER FILE " + name.toLatin1());
            m_targets << target;
        }
    }

    QString check() const
    {
        for (int i = 0; i < TemporaryNames.size(); ++i) {
            const QString here = QDir(m_folder).filePath(TemporaryNames[i]);
            const QFileInfo info(here);
            if (m_links && info.symLinkTarget() != m_targets[i])
                return here + QStringLiteral(" is no longer the link");
            if (!m_links &&
                (info.isSymLink() || readAll(here) != "USER FILE " + TemporaryNames[i].toLatin1()))
                return here + QStringLiteral(" changed");
            if (readAll(m_targets[i]) != "VICTIM " + TemporaryNames[i].toLatin1())
                return m_targets[i] + QStringLiteral(" was written through the link");
        }
        return {};
    }

private:
    QString m_folder;
    bool m_links;
    QStringList m_targets;
};

QStringList privateFolders(const QString& parent)
{
    return QDir(parent).entryList({QStringLiteral("velnaro-*")}, QDir::Dirs | QDir::Hidden);
}

} // namespace

class TestProgramFiles : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { VELNARO_SKIP_UNLESS_CALLS_POSSIBLE(true); }

    void peerBytesNeverReachTheFolders_data();
    void peerBytesNeverReachTheFolders();
    void twoSessionsInOneFolderKeepTheirPictures();
    void messagesMoveFromTheStartFolderOnce();
};

void TestProgramFiles::peerBytesNeverReachTheFolders_data()
{
    QTest::addColumn<bool>("linksInStartFolder");
    QTest::newRow("links in the start folder, user files in the data folder") << true;
    QTest::newRow("user files in the start folder, links in the data folder") << false;
}

// A raw caller sends the real program a picture, hears its greeting and leaves a message: every
// file of the traps is as it was, the message is in the data folder, and the private folder goes
// with the program.
void TestProgramFiles::peerBytesNeverReachTheFolders()
{
    QFETCH(bool, linksInStartFolder);
    QTemporaryDir start, runtime, victims;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    const Traps startTraps(start.path(), linksInStartFolder, victims);
    ProgramCopy answerer("[Startup]\nSRVMode=1\nSNDMode=0\nMSGWindow=0\nusernm=Bea\n",
                         {"--answering-machine"}, {}, start.path());
    QVERIFY(answerer.started());
    const Traps dataTraps(answerer.home(), !linksInStartFolder, victims);
    QTRY_VERIFY_WITH_TIMEOUT(listening(6001), 20000);
    QCOMPARE(privateFolders(runtime.path()).size(), 1);

    ControlPeer control;
    QVERIFY(ProgramSide::callIn(control));
    QVERIFY(control.send("MyInfoAl$$al@example.org"));

    // A picture to the answerer: announced, asked for, sent whole, acknowledged.
    QVERIFY(control.send("Scribble"));
    QTRY_VERIFY(control.has("ScribbleOK"));
    RawPeer board;
    QTRY_VERIFY(board.dial(6003));
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(QColor(10, 200, 30));
    QByteArray bmp;
    QBuffer buffer(&bmp);
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(image.save(&buffer, "BMP"));
    // The board is loaded once its font has come: nine records.
    QTRY_VERIFY_WITH_TIMEOUT(board.drain().size() >= 9 * 11, 10000);
    QVERIFY(board.send(record(6, int32_t(bmp.size()))));
    QTRY_VERIFY(hasRecord(board.drain(), 8));
    board.received.clear();
    QVERIFY(board.send(bmp));
    QTRY_VERIFY_WITH_TIMEOUT(hasRecord(board.drain(), 7), 10000);

    // Its greeting to the caller, then a message left.
    QVERIFY(control.send("Message"));
    QTRY_VERIFY(control.has("MessageOK"));
    RawPeer channel;
    QTRY_VERIFY(channel.dial(6000));
    QVERIFY(control.send("SendMessage"));
    QTRY_VERIFY(control.withPrefix("MessageSize").has_value());
    const QByteArray greeting = readAll(QDir(answerer.home()).filePath("MyMsg.wav"));
    QCOMPARE(*control.withPrefix("MessageSize"), QStringLiteral("MessageSize %1").arg(greeting.size()));
    QVERIFY(control.send("MessageStart"));
    QTRY_COMPARE_WITH_TIMEOUT(channel.drain().size(), greeting.size(), 10000);
    QCOMPARE(channel.received, greeting);
    QVERIFY(control.send("FirstLeaveMessage"));
    QTRY_VERIFY(control.has("FirstLeaveMessageOK"));
    const QByteArray message(650, 'm');
    QVERIFY(channel.send(message));
    QTRY_VERIFY(control.has("MessageByteRec650"));
    QVERIFY(control.send("FinishLeaveMessage"));
    QTRY_COMPARE(readAll(QDir(answerer.home()).filePath("Msg1.gsm")), message);
    QVERIFY(!QFile::exists(QDir(start.path()).filePath("Msg1.gsm")));

    control.close();
    QVERIFY(answerer.stop());
    QCOMPARE(startTraps.check(), QString());
    QCOMPARE(dataTraps.check(), QString());
    QCOMPARE(privateFolders(runtime.path()), QStringList{});
    qunsetenv("XDG_RUNTIME_DIR");
}

// Two copies started in one folder, each with its own private folder: a picture each way shows
// on the other side as sent, and the shared folder, with its traps, is left as it was.
void TestProgramFiles::twoSessionsInOneFolderKeepTheirPictures()
{
    QTemporaryDir shared, victims;
    const Traps traps(shared.path(), true, victims);
    auto answerer = ProgramSide::serving();
    QVERIFY(answerer);
    ProgramSide caller;
    QVERIFY(caller.state().TempDir != answerer->state().TempDir);
    for (ProgramSide* side : {answerer.get(), &caller}) {
        side->view.soundTicked = false;
        side->state().StartDir = side->state().DataDir = shared.path();
    }
    caller.core->ActionButton_Click();
    QTRY_COMPARE(caller.state().ConnectPhase, 3);
    caller.core->Scribble_But_Click();
    QTRY_VERIFY(caller.session.scribble().isOpen() && answerer->session.scribble().isOpen());
    WhiteboardWindow* mine = caller.session.scribble().window();
    WhiteboardWindow* theirs = answerer->session.scribble().window();
    QTRY_VERIFY(!mine->board().state().busy() && !theirs->board().state().busy());

    const auto sendAndCompare = [](WhiteboardWindow* from, WhiteboardWindow* to, int x) {
        from->board().Process_Main(3, x, 40); // a stroke that tells the two pictures apart
        const QSize size = from->surfaceSize().boundedTo(to->surfaceSize());
        from->sendPictureAction()->trigger();
        QTRY_VERIFY(from->board().state().PictureSending || to->board().state().PictureReceiving);
        QTRY_VERIFY(!from->board().state().busy() && !to->board().state().busy());
        const QRect area(QPoint(0, 0), size);
        QCOMPARE(to->board().surface().image().copy(area).convertToFormat(QImage::Format_RGB32),
                 from->board().surface().image().copy(area).convertToFormat(QImage::Format_RGB32));
    };
    sendAndCompare(mine, theirs, 90);
    sendAndCompare(theirs, mine, 30);
    QCOMPARE(traps.check(), QString());
    QCOMPARE(QDir(shared.path()).entryList(QDir::Files | QDir::System).size(), TemporaryNames.size());
    caller.core->ResetConnection(false);
    QTRY_VERIFY(answerer->state().ControlDown);
}

// Message files that the list names, kept in the start folder by earlier versions, are in the
// data folder after the first start, in the list as before; a file the list does not name stays,
// and a later start moves nothing more.
void TestProgramFiles::messagesMoveFromTheStartFolderOnce()
{
    QTemporaryDir start;
    const QByteArray entry =
        MessageStore::encode({"Ann", "1.1.2024", "ann@example.org", "host", "192.0.2.1"}).toLatin1();
    const QByteArray settings =
        "[Startup]\nSRVMode=1\nSNDMode=0\nMSGWindow=0\n[Messages]\nMsg1=" + entry + "\nMsg2=" + entry + "\n";
    QVERIFY(write(QDir(start.path()).filePath("Msg1.gsm"), "first"));
    QVERIFY(write(QDir(start.path()).filePath("msg2.GSM"), "second"));
    QVERIFY(write(QDir(start.path()).filePath("Msg7.gsm"), "not listed"));
    ProgramCopy copy(settings, {}, {}, start.path());
    QVERIFY(copy.started());
    QTRY_VERIFY_WITH_TIMEOUT(listening(6001), 20000);
    const QDir data(copy.home());
    QCOMPARE(readAll(data.filePath("Msg1.gsm")), QByteArray("first"));
    QCOMPARE(readAll(data.filePath("Msg2.gsm")), QByteArray("second"));
    QCOMPARE(QDir(start.path()).entryList(QDir::Files), QStringList{"Msg7.gsm"});
    QVERIFY(copy.stop());
    SettingsStore stored(data.filePath("settings.ini"));
    QCOMPARE(stored.GetSetting("Messages", "Msg1"), QString::fromLatin1(entry));
    QCOMPARE(stored.GetSetting("Messages", "Msg2"), QString::fromLatin1(entry));

    // Once only: a file put back in the old place stays there.
    QVERIFY(write(QDir(start.path()).filePath("Msg1.gsm"), "put back"));
    QVERIFY(QFile::remove(data.filePath("Msg1.gsm")));
    QFile ini(data.filePath("settings.ini"));
    QVERIFY(ini.open(QIODevice::ReadOnly));
    ProgramCopy again(ini.readAll(), {}, {}, start.path());
    QVERIFY(again.started());
    QTRY_VERIFY_WITH_TIMEOUT(listening(6001), 20000);
    QVERIFY(again.stop());
    QCOMPARE(readAll(QDir(start.path()).filePath("Msg1.gsm")), QByteArray("put back"));
}

int main(int argc, char** argv)
{
    return execAndExit<QApplication, TestProgramFiles>(argc, argv);
}
#include "tst_programfiles.moc"
