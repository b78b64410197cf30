// SPDX-License-Identifier: GPL-3.0-or-later
// The whiteboard over a real call: the program's side with its real socket controls against a
// raw-socket peer that writes and checks the bytes on port 6003 itself.
#include <ProgramSide.h>

#include <Dialogs.h>
#include <ScribbleCanvas.h>
#include <ScribbleService.h>
#include <Sockets.h>
#include <SystemMessages.h>
#include <WhiteboardWindow.h>

#include <QAction>
#include <QBuffer>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QRandomGenerator>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace {
// One record as the peer writes it: cmd, two zero bytes, vl1, three bytes of vl2.
QByteArray wire(int cmd, int32_t vl1, int32_t vl2)
{
    QByteArray out;
    auto put = [&out](uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            out.append(char((v >> (8 * i)) & 0xFF));
    };
    put(uint32_t(cmd), 2);
    put(0, 2);
    put(uint32_t(vl1), 4);
    put(uint32_t(vl2), 3);
    return out;
}

// The font the window sends when it loads: plain, 12 points, "MS Sans Serif".
QByteArray fontAtLoad()
{
    return wire(14, 0, 0) + wire(15, 12, 0) + wire(16, 'M', 'S') + wire(17, ' ', 'S') + wire(17, 'a', 'n') +
           wire(17, 's', ' ') + wire(17, 'S', 'e') + wire(17, 'r', 'i') + wire(17, 'f', ' ');
}
} // namespace

class TestScribbleCall : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { VELNARO_SKIP_UNLESS_CALLS_POSSIBLE(false); }

    void init()
    {
        m_program = ProgramSide::serving();
        QVERIFY(m_program);
        m_scribble = &m_program->session.scribble();
        m_control = std::make_unique<ControlPeer>();
        m_board = std::make_unique<RawPeer>();
    }

    void cleanup()
    {
        m_board.reset();
        m_control.reset();
        m_scribble = nullptr;
        m_program.reset();
    }

    void bytesOnTheWire();
    void afterHangUpDrawingStaysHere();
    void peerDrawingReplayed();
    void hostilePeer();
    void closing();
    void floodKeepsWindowResponsive();
    void refusedSendKeepsWindowAlive();
    void pictureToPeer();
    void pictureFromPeer();
    void pictureCutOffByClose();

private:
    // We answer; the peer asks for the whiteboard, we agree, and it dials port 6003.
    WhiteboardWindow* callInAndOpen()
    {
        if (!ProgramSide::callIn(*m_control))
            return nullptr;
        m_control->send(QStringLiteral("Scribble"));
        if (!QTest::qWaitFor([&] { return m_control->has(QStringLiteral("ScribbleOK")); }))
            return nullptr;
        if (!QTest::qWaitFor([&] { return m_board->dial(ports::Scribble); }, 5000))
            return nullptr;
        if (!QTest::qWaitFor([&] { return m_scribble->isOpen(); }))
            return nullptr;
        return m_scribble->window();
    }

    std::unique_ptr<ProgramSide> m_program;
    ScribbleService* m_scribble = nullptr;
    std::unique_ptr<ControlPeer> m_control;
    std::unique_ptr<RawPeer> m_board;
};

// The font at load, a free-hand stroke, a rectangle and a text, byte for byte.
// After the caller hangs up the board stays to look at, says the call has ended, and what is
// drawn on it goes nowhere: no record meets the closed channel and resets with a box.
void TestScribbleCall::afterHangUpDrawingStaysHere()
{
    ScriptedDialogs& dialogs = m_program->platform.dialogs;
    dialogs.shown.clear();
    WhiteboardWindow* w = callInAndOpen();
    QVERIFY(w);
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QTRY_COMPARE(m_board->drain(), fontAtLoad());
    m_control->close();
    QTRY_COMPARE(w->statusPanel()->text(), QStringLiteral("The call has ended; drawing here is not sent"));
    QVERIFY(m_scribble->isOpen());
    QWidget* surface = w->canvas();
    QTest::mousePress(surface, Qt::LeftButton, {}, QPoint(10, 20));
    QTest::mouseMove(surface, QPoint(30, 25));
    QTest::mouseRelease(surface, Qt::LeftButton, {}, QPoint(30, 25));
    QCOMPARE(dialogs.texts(), QStringList{});
    QCOMPARE(m_program->state().statusText(), QStringLiteral("Listening"));
    w->close();
    QVERIFY(!m_program->view.isControlEnabled(CallView::Control::Scribble_But));
}

void TestScribbleCall::bytesOnTheWire()
{
    ScriptedDialogs& dialogs = m_program->platform.dialogs;
    WhiteboardWindow* w = callInAndOpen();
    QVERIFY(w);
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QByteArray expected = fontAtLoad();
    QTRY_COMPARE(m_board->drain(), expected);
    QCOMPARE(m_program->sockets.Sock6->GetSendBuffer(), 64000);

    QWidget* surface = w->canvas();
    QTest::mousePress(surface, Qt::LeftButton, {}, QPoint(10, 20));
    QTest::mouseMove(surface, QPoint(30, 25));
    QTest::mouseRelease(surface, Qt::LeftButton, {}, QPoint(30, 25));
    expected += wire(2, 10, 20) + wire(3, 30, 25);
    QTRY_COMPARE(m_board->drain(), expected);

    QTest::mouseClick(w->toolButton(5), Qt::LeftButton); // Rectangle
    QTest::mousePress(surface, Qt::LeftButton, {}, QPoint(40, 5));
    QTest::mouseMove(surface, QPoint(70, 30));
    QTest::mouseRelease(surface, Qt::LeftButton, {}, QPoint(80, 35));
    expected += wire(9, 5, 25) + wire(2, 40, 5) + wire(10, 80, 35);
    QTRY_COMPARE(m_board->drain(), expected);

    dialogs.inputs << QStringLiteral("abc");
    QTest::mouseClick(w->toolButton(2), Qt::LeftButton); // Text
    QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(5, 50));
    expected += wire(11, 'a', 'b') + wire(12, 'c', ' ') + wire(9, 2, ' ') + wire(13, 5, 50);
    QTRY_COMPARE(m_board->drain(), expected);
    QCOMPARE(dialogs.texts(), QStringList{"Enter Text"});
}

// The peer's records, however the stream is cut, are drawn in the peer's colour and width.
void TestScribbleCall::peerDrawingReplayed()
{
    WhiteboardWindow* w = callInAndOpen();
    QVERIFY(w);
    const QByteArray stream = wire(5, 0xFF0000, 0) + wire(4, 6, 0) + wire(2, 10, 40) + wire(3, 90, 40) +
                              wire(9, 6, 0) + wire(2, 100, 10) + wire(10, 120, 30);
    m_board->send(stream.left(5));
    QTRY_COMPARE(w->board().receiver().RecvTail(), stream.left(5));
    m_board->send(stream.mid(5, 30));
    m_board->send(stream.mid(35));
    const ScribbleSurface& s = w->board().surface();
    QTRY_COMPARE(s.image().pixelColor(110, 20), QColor(0, 0, 255));
    QCOMPARE(s.image().pixelColor(50, 42), QColor(0, 0, 255)); // 6 wide
    QCOMPARE(s.image().pixelColor(50, 45), QColor(192, 192, 192));
    QCOMPARE(s.penColor, QColor(Qt::black));
    QVERIFY(w->board().receiver().RecvTail().isEmpty());
}

// Garbage, absurd values and a flood cannot crash or hang this side: a last record behind them
// is still replayed, the window stays within the screen, nothing comes back on the socket.
void TestScribbleCall::hostilePeer()
{
    WhiteboardWindow* w = callInAndOpen();
    QVERIFY(w);
    QTRY_COMPARE(m_board->drain().size(), fontAtLoad().size());
    QRandomGenerator random(1234);
    QByteArray junk(200000, '\0');
    for (char& c : junk)
        c = char(random.bounded(256));
    QByteArray absurd;
    for (int cmd = -3; cmd < 25; ++cmd) {
        if (cmd == 6 || cmd == 7 || cmd == 8)
            continue; // the picture exchange's own
        for (int32_t v :
             {std::numeric_limits<int32_t>::min(), -1, 0, 40000, std::numeric_limits<int32_t>::max()})
            absurd += wire(cmd, v, v);
    }
    for (int i = 0; i < 3000; ++i)
        absurd += wire(12, 'x', 'y') + wire(17, 'x', 'y');
    QVERIFY(m_board->send(junk.left(junk.size() - junk.size() % 11) + absurd + wire(5, 0x00FF00, 0)));
    QTRY_COMPARE_WITH_TIMEOUT(w->board().state().RemoteColor, QColor(0, 255, 0), 20000);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY(w->frameGeometry().width() <= screen.width() && w->frameGeometry().height() <= screen.height());
    QVERIFY(w->board().state().RemoteText.size() <= ScribbleBoard::MaxTextLength);
    QCOMPARE(m_board->drain().size(), fontAtLoad().size());
    QVERIFY(m_scribble->isOpen());
}

// The peer's "ScribbleClose" closes our window, which answers with its own; the server keeps
// Sock6 until the peer closes the connection, then listens again.
void TestScribbleCall::closing()
{
    QVERIFY(callInAndOpen());
    m_control->send(QStringLiteral("ScribbleClose"));
    QTRY_VERIFY(!m_scribble->isOpen());
    QTRY_VERIFY(m_control->has(QStringLiteral("ScribbleClose")));
    QVERIFY(m_program->view.isControlEnabled(CallView::Control::Scribble_But));
    QVERIFY(m_program->sockets.Sock6->IsConnected());
    // Read first: a close with unread bytes would be a reset, not the end of the stream.
    QTRY_COMPARE(m_board->drain(), fontAtLoad());
    m_board->close();
    QTRY_VERIFY(!m_program->sockets.Sock6->IsConnected() && m_program->sockets.Sock6->IsListening());
    // A second whiteboard in the same call loads afresh.
    m_control->send(QStringLiteral("Scribble"));
    QTRY_VERIFY_WITH_TIMEOUT(m_board->dial(ports::Scribble), 5000);
    QTRY_VERIFY(m_scribble->isOpen());
    m_board->received.clear();
    QTRY_COMPARE(m_board->drain(), fontAtLoad());
}

// A flood of records that are slow to draw (a large text, placed again and again) is replayed
// with the event loop running between slices: a "ScribbleClose" behind it on the control channel
// closes the window long before the flood could have been drawn, and the rest is dropped.
void TestScribbleCall::floodKeepsWindowResponsive()
{
    WhiteboardWindow* w = callInAndOpen();
    QVERIFY(w);
    w->resize(700, 600); // a large surface: each text costs more
    QTRY_VERIFY(w->board().surface().image().width() >= 600);
    QByteArray flood = wire(15, 200, 0) + wire(11, 'W', 'W');
    for (int i = 0; i < 10; ++i)
        flood += wire(12, 'W', 'W');
    const int places = 3000; // some milliseconds each: seconds in all
    for (int i = 0; i < places; ++i)
        flood += wire(13, i % 50, i % 40);
    QVERIFY(m_board->send(flood));
    QTRY_VERIFY(w->board().hasPending()); // drawn in slices, with events between them
    m_control->send(QStringLiteral("ScribbleClose"));
    QTRY_VERIFY_WITH_TIMEOUT(!m_scribble->isOpen(), 5000);
    QVERIFY(!w->board().hasPending());
    // Still read after the close: what the peer sends now is read and dropped.
    QVERIFY(m_board->send(wire(5, 0x00FF00, 0)));
    QTRY_VERIFY(m_program->sockets.Sock6->BytesReceived() == 11);
}

// A peer that stops reading fills the socket: the record send then waits with events running,
// as the other senders do, and a record sent from inside that wait goes out after it, whole.
void TestScribbleCall::refusedSendKeepsWindowAlive()
{
    if (!ProgramSide::callIn(*m_control))
        QFAIL("no call");
    m_control->send(QStringLiteral("Scribble"));
    QTRY_VERIFY(m_control->has(QStringLiteral("ScribbleOK")));
    QTRY_VERIFY_WITH_TIMEOUT(m_board->isOpen() || m_board->connect(ports::Scribble, 2048), 5000);
    QTRY_VERIFY(m_scribble->isOpen());
    WhiteboardWindow* w = m_scribble->window();
    QTRY_COMPARE(m_board->drain(), fontAtLoad());
    m_board->received.clear();

    bool inSend = false;
    int ticksInSend = 0;
    QTimer tick;
    tick.setInterval(0);
    connect(&tick, &QTimer::timeout, this, [&] {
        if (!inSend)
            return;
        if (++ticksInSend == 1)
            w->clearScreenAction()->trigger(); // a record sent by a handler inside the wait
        m_board->drain();                      // the peer reads again: the wait ends
    });
    tick.start();
    int clears = 0;
    while (ticksInSend == 0 && clears < 200000) {
        inSend = true;
        w->clearScreenAction()->trigger(); // Edit > Clear the Screen: one record each
        inSend = false;
        ++clears;
    }
    tick.stop();
    QVERIFY2(ticksInSend > 0, "the send never waited with events running");
    QVERIFY(m_scribble->isOpen());
    const int records = clears + 1;
    QTRY_COMPARE(int(m_board->drain().size()), records * 11);
    // The last record before was the font name's "f ": the clears carry its fields.
    QCOMPARE(m_board->received, wire(1, 'f', ' ').repeated(records));
}

namespace {
int32_t le32(const QByteArray& bytes, int at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | uint8_t(bytes.at(at + i));
    return int32_t(v);
}
} // namespace

// Send!: 6 with the file's size on the wire; on the peer's 8 exactly that many bytes, a BMP of
// the surface; what the user chose meanwhile comes behind them; the peer's 7 ends the busy state.
void TestScribbleCall::pictureToPeer()
{
    QTemporaryDir dir;
    m_program->state().TempDir = dir.path();
    WhiteboardWindow* w = callInAndOpen();
    QVERIFY(w);
    QTRY_COMPARE(m_board->drain(), fontAtLoad());
    m_board->received.clear();
    w->board().Process_Main(3, 80, 50); // something on the surface: a red stroke from (0, 0)
    const QImage shown = w->board().surface().image().copy(QRect(QPoint(0, 0), w->surfaceSize()));

    w->sendPictureAction()->trigger();
    QTRY_COMPARE(m_board->drain().size(), 11);
    QCOMPARE(le32(m_board->received, 0) & 0xFFFF, 6);
    const int size = le32(m_board->received, 4);
    QVERIFY(size > 54);
    w->board().chooseColor(QColor(0, 0, 255)); // held back
    m_board->received.clear();
    QVERIFY(m_board->send(wire(8, 0, 0)));
    QTRY_COMPARE(m_board->drain().size(), size);
    QCOMPARE(w->statusPanel()->text(), QStringLiteral("Waiting for Acknowlgement from Remote Machine"));
    QImage picture;
    QVERIFY(picture.loadFromData(m_board->received, "BMP"));
    QCOMPARE(picture.convertToFormat(QImage::Format_RGB32), shown);
    QVERIFY(w->board().state().PictureSending);

    m_board->received.clear();
    QVERIFY(m_board->send(wire(7, 0, 0)));
    QTRY_VERIFY(!w->board().state().PictureSending);
    QTRY_COMPARE(m_board->drain().size(), 11); // the colour, after the acknowledgement
    QCOMPARE(le32(m_board->received, 0) & 0xFFFF, 5);
    QCOMPARE(w->statusPanel()->text(), QStringLiteral("Idle"));
    QVERIFY(QDir(dir.path()).isEmpty());
}

// The peer's 6, our 8, its file in 4096-byte pieces, our 7: its picture on our surface, and its
// records read as records again.
void TestScribbleCall::pictureFromPeer()
{
    QTemporaryDir dir;
    m_program->state().TempDir = dir.path();
    WhiteboardWindow* w = callInAndOpen();
    QVERIFY(w);
    QTRY_COMPARE(m_board->drain(), fontAtLoad());
    m_board->received.clear();
    QImage picture(200, 60, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb(x, y * 4, 255 - x));
    QByteArray file;
    QBuffer buffer(&file);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "BMP");

    QVERIFY(m_board->send(wire(6, int32_t(file.size()), 0)));
    QTRY_COMPARE(m_board->drain().size(), 11);
    QCOMPARE(le32(m_board->received, 0) & 0xFFFF, 8);
    QVERIFY(w->board().SGetStatus());
    QCOMPARE(w->cursor().shape(), Qt::WaitCursor);
    m_board->received.clear();
    for (qsizetype at = 0; at < file.size(); at += 4096)
        QVERIFY(m_board->send(file.mid(at, 4096)));
    QTRY_COMPARE(m_board->drain().size(), 11);
    QCOMPARE(le32(m_board->received, 0) & 0xFFFF, 7);
    QCOMPARE(w->board().surface().image().copy(picture.rect()), picture);
    QCOMPARE(w->statusPanel()->text(), QStringLiteral("Idle"));
    QCOMPARE(w->cursor().shape(), Qt::ArrowCursor);
    QCOMPARE(m_program->state().RecvBytesLeft, -1);
    QVERIFY(QDir(dir.path()).isEmpty());
    QVERIFY(m_board->send(wire(5, 0x00FF00, 0)));
    QTRY_COMPARE(w->board().state().RemoteColor, QColor(0, 255, 0));
}

// The peer closes the whiteboard connection halfway through its picture: no file is left open
// or behind, the window is not busy, and the next connection draws again.
void TestScribbleCall::pictureCutOffByClose()
{
    QTemporaryDir dir;
    m_program->state().TempDir = dir.path();
    WhiteboardWindow* w = callInAndOpen();
    QVERIFY(w);
    QTRY_COMPARE(m_board->drain(), fontAtLoad());
    QVERIFY(m_board->send(wire(6, 100000, 0)));
    QTRY_VERIFY(w->board().SGetStatus());
    QVERIFY(m_board->send(QByteArray(5000, 'p')));
    QTRY_COMPARE(m_program->state().RecvBytesLeft, 95000);
    QVERIFY(QFile::exists(QDir(dir.path()).filePath("temp1.bmp")));
    m_board->drain();
    m_board->close();
    QTRY_VERIFY(!w->board().state().busy());
    QCOMPARE(w->cursor().shape(), Qt::ArrowCursor);
    QCOMPARE(w->statusPanel()->text(), QStringLiteral("Idle"));
    QVERIFY(QDir(dir.path()).isEmpty());
    QVERIFY(m_scribble->isOpen());
    QTRY_VERIFY_WITH_TIMEOUT(m_board->dial(ports::Scribble), 5000);
    QVERIFY(m_board->send(wire(5, 0x00FF00, 0)));
    QTRY_COMPARE(w->board().state().RemoteColor, QColor(0, 255, 0));
}

QTEST_MAIN(TestScribbleCall)
#include "tst_scribblecall.moc"
