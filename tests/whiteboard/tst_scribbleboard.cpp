// SPDX-License-Identifier: GPL-3.0-or-later
// The whiteboard without its window: what each local action draws and sends, and how the
// peer's records are replayed, with the peer's pen and font kept apart from the local ones.
#include "ScribbleBoard.h"
#include "ScribbleLink.h"

#include <QGuiApplication>
#include <QTest>

#include <limits>

namespace {
QString show(const ScribbleRecord& r)
{
    return QStringLiteral("%1(%2,%3)").arg(r.cmd).arg(r.vl1).arg(r.vl2);
}

class RecordingLink : public ScribbleLink {
public:
    QList<ScribbleRecord> sent;
    QList<QSize> resizes;
    QSize current; // the window's size in twips, as resizeWindowTwips leaves it
    QList<ScribbleRecord> pictureCommands;
    QSize screen{20000, 15000};
    ScribbleBoard* peer = nullptr; // when set, every record is replayed there too

    void SendScribbleRecord(const ScribbleRecord& record) override
    {
        sent << record;
        if (peer)
            peer->dataArrived(record.encode());
    }
    QSize maxWindowTwips() const override { return screen; }
    bool resizeWindowTwips(QSize size) override
    {
        if (size == current)
            return false;
        resizes << size;
        current = size;
        return true;
    }
    void surfaceChanged() override {}
    void pictureCommand(const ScribbleRecord& record) override { pictureCommands << record; }

    QStringList shown() const
    {
        QStringList out;
        for (const auto& r : sent)
            out << show(r);
        return out;
    }
};

// A loaded board on a 300 x 200 surface, and its link. Loading sent the font, so the last
// record sent ends with the pair (f, space): fields an action does not set carry those.
struct Fixture {
    RecordingLink link;
    ScribbleBoard board{link};
    Fixture()
    {
        board.surfaceResized(QSize(300, 200));
        board.load();
        link.sent.clear();
    }
    QColor pixel(int x, int y) const { return board.surface().image().pixelColor(x, y); }
    void peer(int16_t cmd, int32_t vl1 = 0, int32_t vl2 = 0)
    {
        // Through the wire form, as it arrives.
        board.dataArrived(ScribbleRecord{cmd, vl1, vl2}.encode());
    }
    int count(const QColor& color) const
    {
        const QImage& image = board.surface().image();
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += image.pixelColor(x, y) == color;
        return n;
    }
    // The box around every pixel that is not background; empty when there is none.
    QRect drawn() const
    {
        const QImage& image = board.surface().image();
        QRect box;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y) != ScribbleSurface::background())
                    box |= QRect(x, y, 1, 1);
        return box;
    }
};

const QColor Grey(192, 192, 192);
const QColor Red(255, 0, 0);
} // namespace

class TestScribbleBoard : public QObject {
    Q_OBJECT
private slots:
    // Loading sends the surface's font: style, size, then the name two characters a record.
    void loadSendsFont()
    {
        RecordingLink link;
        ScribbleBoard board(link);
        board.load();
        QCOMPARE(link.shown(), (QStringList{"14(0,0)", "15(12,0)", "16(77,83)", "17(32,83)", "17(97,110)",
                                            "17(115,32)", "17(83,101)", "17(114,105)", "17(102,32)"}));
        QCOMPARE(board.state(), ScribbleState());
        QCOMPARE(board.surface().image().pixelColor(0, 0), Grey);
    }

    // Free hand: press sends 2, each move draws and sends 3, release sends nothing.
    void freeHandStroke()
    {
        Fixture f;
        f.board.mousePress(QPointF(10.4, 20.5));
        f.board.mouseMove(QPointF(50, 20));
        f.board.mouseMove(QPointF(50, 60.6));
        f.board.mouseRelease(QPointF(50, 60));
        QCOMPARE(f.link.shown(), (QStringList{"2(10,20)", "3(50,20)", "3(50,61)"}));
        QCOMPARE(f.pixel(30, 20), QColor(Qt::black));
        QCOMPARE(f.pixel(50, 40), QColor(Qt::black));
        QVERIFY(!f.board.state().DrawOn);
        f.board.mouseMove(QPointF(100, 100)); // no drag: nothing
        QCOMPARE(f.link.sent.size(), 3);
    }

    // A stroke and a shape drawn on one board appear on a second one fed its records, in the
    // peer's colour (red by default) and width; the local pen of the second stays black.
    void peerReplaysInPeerColour()
    {
        Fixture a, b;
        a.link.peer = &b.board;
        a.board.mousePress(QPointF(10, 10));
        a.board.mouseMove(QPointF(100, 10));
        a.board.mouseRelease(QPointF(100, 10));
        a.board.chooseTool(6);
        a.board.mousePress(QPointF(150, 100));
        a.board.mouseMove(QPointF(170, 150));
        a.board.mouseRelease(QPointF(190, 150));
        QCOMPARE(a.pixel(50, 10), QColor(Qt::black));
        QCOMPARE(b.pixel(50, 10), Red);
        QCOMPARE(b.pixel(170, 125), Red);
        QCOMPARE(b.pixel(140, 125), Grey);
        QCOMPARE(b.board.state().RemoteTool, int16_t(6));
        QCOMPARE(b.board.surface().penColor, QColor(Qt::black));
        QCOMPARE(b.board.surface().fillColor, QColor(Qt::black));
        QCOMPARE(b.board.surface().penWidth(), 4);
        QCOMPARE(b.drawn(), a.drawn());
    }

    // The peer's shape and stroke that arrive during a local rubber band stay on the surface
    // when the band moves on; the band is never drawn into the surface.
    void peerDrawingDuringLocalDrag()
    {
        Fixture f;
        f.board.chooseTool(5);
        f.board.mousePress(QPointF(10, 10));
        f.board.mouseMove(QPointF(280, 180));
        QCOMPARE(f.board.rubberBand(), QRect(QPoint(10, 10), QPoint(280, 180)));
        QCOMPARE(f.pixel(10, 100), Grey);
        f.peer(9, 6);
        f.peer(2, 50, 50);
        f.peer(10, 70, 70);
        f.peer(2, 100, 30);
        f.peer(3, 200, 30);
        f.board.mouseMove(QPointF(250, 150));
        QCOMPARE(f.pixel(60, 60), Red);
        QCOMPARE(f.pixel(150, 30), Red);
        QVERIFY(f.board.rubberBand());
        f.board.mouseRelease(QPointF(250, 150));
        QVERIFY(!f.board.rubberBand());
        QCOMPARE(f.pixel(60, 60), Red);
        QCOMPARE(f.pixel(10, 100), QColor(Qt::black)); // the local rectangle
        QCOMPARE(f.pixel(280, 100), Grey);             // where the band was
    }

    // A shape released outside the surface is drawn to that point and clipped at the edge.
    void shapeBeyondTheEdge()
    {
        Fixture f;
        f.board.chooseTool(5);
        f.board.mousePress(QPointF(250, 150));
        f.board.mouseRelease(QPointF(900, 700));
        QCOMPARE(f.drawn(), QRect(QPoint(248, 148), QPoint(299, 199)));
        QCOMPARE(f.link.sent.last().vl1, 900);
        QCOMPARE(f.link.sent.last().vl2, 700);
    }

    // The circle's radius is half the dragged box's height; its centre the box's middle.
    void circleFromHeightAlone()
    {
        Fixture f;
        f.board.chooseThickness(QStringLiteral("1"));
        f.board.DrawMyObject(3, 100, 50, 200, 60);
        const QRect box = f.drawn();
        QVERIFY2(std::abs(box.center().x() - 150) <= 1 && std::abs(box.center().y() - 55) <= 1,
                 qPrintable(QStringLiteral("%1,%2").arg(box.center().x()).arg(box.center().y())));
        QVERIFY2(std::abs(box.width() - 11) <= 1 && std::abs(box.height() - 11) <= 1,
                 qPrintable(QStringLiteral("%1x%2").arg(box.width()).arg(box.height())));
        f.board.DrawMyObject(7, 0, 0, 50, 50); // no such tool: nothing
        QCOMPARE(f.drawn(), box);
    }

    // A colour sets pen and fill: a filled circle afterwards is filled with it.
    void colourSetsPenAndFill()
    {
        Fixture f;
        const QColor blue(0, 0, 255);
        f.board.chooseColor(blue);
        QCOMPARE(f.link.shown(), QStringList{"5(16711680,32)"});
        QCOMPARE(f.board.surface().fillColor, blue);
        f.board.chooseTool(4);
        f.board.mousePress(QPointF(100, 20));
        f.board.mouseRelease(QPointF(140, 100));
        QCOMPARE(f.pixel(120, 60), blue);
        QCOMPARE(f.link.sent.last().cmd, ScribbleCmd::Shape);
    }

    // After the peer's text, the local pen colour and font are what they were.
    void peerTextKeepsLocalFont()
    {
        Fixture f;
        QFont local(QStringLiteral("DejaVu Serif"));
        local.setPointSize(9);
        f.board.chooseFont(local);
        f.board.chooseColor(QColor(0, 128, 0));
        const QFont before = f.board.surface().font;
        for (const ScribbleRecord& r : packPairs(16, 17, QStringLiteral("DejaVu Sans")))
            f.peer(r.cmd, r.vl1, r.vl2);
        f.peer(14, -1, 16777215);
        f.peer(15, 20, 0);
        for (const ScribbleRecord& r : packPairs(11, 12, QStringLiteral("WWW")))
            f.peer(r.cmd, r.vl1, r.vl2);
        QCOMPARE(f.board.state().RemoteText, QStringLiteral("WWW "));
        QVERIFY(f.board.state().RemoteBold && f.board.state().RemoteItalic);
        f.peer(13, 20, 20);
        QCOMPARE(f.board.surface().font, before);
        QCOMPARE(f.board.surface().penColor, QColor(0, 128, 0));
        const QRect first = f.drawn();
        QVERIFY(!first.isEmpty());
        QVERIFY(f.count(Red) > 20); // in the peer's colour, not the local green
        QCOMPARE(f.count(QColor(0, 128, 0)), 0);
        // The same text again at each further 13.
        f.peer(13, 20, 120);
        QVERIFY(f.drawn().height() > first.height() + 50);
    }

    // The Text tool: the text goes out two characters a record, then the tool; each press
    // stamps it and sends 13. An empty text sends and stamps nothing.
    void textTool()
    {
        Fixture f;
        f.board.chooseTool(2, QStringLiteral("abc"));
        f.board.mousePress(QPointF(10, 10));
        f.board.mouseRelease(QPointF(10, 10));
        f.board.mousePress(QPointF(100, 100));
        QCOMPARE(f.link.shown(),
                 (QStringList{"11(97,98)", "12(99,32)", "9(2,32)", "13(10,10)", "13(100,100)"}));
        QVERIFY(!f.drawn().isEmpty());
        f.link.sent.clear();
        Fixture g;
        g.board.chooseTool(2, QString());
        g.board.mousePress(QPointF(10, 10));
        QCOMPARE(g.link.shown(), QStringList{"9(2,32)"});
        QVERIFY(g.drawn().isEmpty());
    }

    void thickness_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("width"); // 0: refused
        QTest::newRow("whole number") << "7" << 7;
        QTest::newRow("half to even, down") << "6.5" << 6;
        QTest::newRow("half to even, up") << " 7.5 " << 8;
        QTest::newRow("beyond the pen") << "100000" << 64;
        QTest::newRow("below one") << "-3" << 1;
        QTest::newRow("words") << "thick" << 0;
        QTest::newRow("empty or cancelled") << "" << 0;
        QTest::newRow("not finite") << "inf" << 0;
    }
    void thickness()
    {
        QFETCH(QString, answer);
        QFETCH(int, width);
        Fixture f;
        QCOMPARE(f.board.chooseThickness(answer), width != 0);
        QCOMPARE(f.board.surface().penWidth(), width ? width : 4);
        QCOMPARE(f.link.shown(), width ? QStringList{QStringLiteral("4(%1,32)").arg(width)} : QStringList{});
    }

    // Clear the Screen sends 1 with the fields of the record before; the peer's 1 clears.
    void clearBothSides()
    {
        Fixture a, b;
        a.link.peer = &b.board;
        a.board.mousePress(QPointF(5, 6));
        a.board.mouseMove(QPointF(80, 90));
        a.board.mouseRelease(QPointF(80, 90));
        QVERIFY(!b.drawn().isEmpty());
        a.board.clearScreen();
        QCOMPARE(a.link.shown().last(), QStringLiteral("1(80,90)"));
        QVERIFY(a.drawn().isEmpty());
        QVERIFY(b.drawn().isEmpty());
    }

    // The first sizing (on opening) sends nothing; every later one sends the outer size. A
    // size from the peer is applied and not sent back.
    void windowSizes()
    {
        Fixture f;
        f.board.windowResized(QSize(5295, 2400));
        QVERIFY(f.link.sent.isEmpty());
        f.board.windowResized(QSize(6000, 3000));
        f.board.windowResized(QSize(6100, 3100));
        QCOMPARE(f.link.shown(), (QStringList{"18(6000,3000)", "18(6100,3100)"}));
        f.link.current = QSize(6100, 3100);
        f.peer(18, 7000, 4000);
        QCOMPARE(f.link.resizes, QList<QSize>{QSize(7000, 4000)});
        f.board.windowResized(QSize(7000, 4000)); // the resize that follows
        QCOMPARE(f.link.sent.size(), 2);
        // The size the window has already: no resize follows, the next user resize is sent.
        f.peer(18, 7000, 4000);
        f.board.windowResized(QSize(7100, 4000));
        QCOMPARE(f.link.shown().last(), QStringLiteral("18(7100,4000)"));
    }

    // Values from the peer are clamped before use.
    void clampedValues_data()
    {
        QTest::addColumn<int>("cmd");
        QTest::addColumn<int>("vl1");
        QTest::addColumn<int>("vl2");
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("expected");
        const int big = std::numeric_limits<int32_t>::max();
        QTest::newRow("pen width above 64") << 4 << 5000 << 0 << "RemoteWidth" << 64;
        QTest::newRow("pen width below 1") << 4 << -7 << 0 << "RemoteWidth" << 1;
        QTest::newRow("font size above 200") << 15 << big << 0 << "RemoteFontSize" << 200;
        QTest::newRow("font size 0: this side's size") << 15 << 0 << 0 << "RemoteFontSize" << 0;
        QTest::newRow("negative font size: this side's size") << 15 << -3 << 0 << "RemoteFontSize" << 0;
        QTest::newRow("tool beyond 16 bits kept") << 9 << 70000 << 0 << "RemoteTool" << 1;
        QTest::newRow("window wider than the screen") << 18 << big << 3000 << "width" << 20000;
        QTest::newRow("window taller than the screen") << 18 << 3000 << 16777215 << "height" << 15000;
        QTest::newRow("window of no size") << 18 << -5 << 0 << "width" << 720;
    }
    void clampedValues()
    {
        QFETCH(int, cmd);
        QFETCH(int, vl1);
        QFETCH(int, vl2);
        QFETCH(QString, field);
        QFETCH(int, expected);
        Fixture f;
        f.peer(int16_t(cmd), vl1, vl2);
        const ScribbleState& s = f.board.state();
        const QSize size = f.link.resizes.value(0);
        const QHash<QString, int> fields{{"RemoteWidth", s.RemoteWidth},
                                         {"RemoteFontSize", s.RemoteFontSize},
                                         {"RemoteTool", s.RemoteTool},
                                         {"width", size.width()},
                                         {"height", size.height()}};
        QCOMPARE(fields.value(field), expected);
    }

    // Texts and names stop growing at their limits, however many pairs arrive.
    void longTextsBounded()
    {
        Fixture f;
        f.peer(11, 'a', 'b');
        f.peer(16, 'a', 'b');
        for (int i = 0; i < 10000; ++i) {
            f.peer(12, 'c', 'd');
            f.peer(17, 'c', 'd');
        }
        QCOMPARE(f.board.state().RemoteText.size(), ScribbleBoard::MaxTextLength);
        QCOMPARE(f.board.state().RemoteFontName.size(), ScribbleBoard::MaxFontNameLength);
        f.peer(13, 0, 0); // draws, clipped at the surface
        QVERIFY(!f.drawn().isEmpty());
    }

    // Absurd coordinates: a shape beyond 16 bits is not drawn; a stroke is clipped at the edge;
    // an unknown code changes nothing at all.
    void hostileRecords()
    {
        Fixture f;
        const int32_t far = std::numeric_limits<int32_t>::max();
        f.peer(2, far, 10);
        f.peer(10, 20, 20);
        f.peer(2, -40000, 5);
        f.peer(13, far, far);
        QVERIFY(f.drawn().isEmpty());
        f.peer(2, -far, 100);
        f.peer(3, far, 100);
        QCOMPARE(f.pixel(0, 100), Red);
        QCOMPARE(f.pixel(299, 100), Red);
        const ScribbleState before = f.board.state();
        const QImage image = f.board.surface().image();
        for (int16_t cmd : {int16_t(19), int16_t(-1), int16_t(1000), std::numeric_limits<int16_t>::min()})
            f.peer(cmd, 1, 2);
        QCOMPARE(f.board.state(), before);
        QCOMPARE(f.board.surface().image(), image);
        QVERIFY(f.link.sent.isEmpty());
        QVERIFY(f.link.pictureCommands.isEmpty());
    }

    // With a budget the replay goes in slices, at least one record each, in arrival order.
    void replayInSlices()
    {
        Fixture f;
        QByteArray bytes;
        for (int i = 1; i <= 3; ++i)
            bytes += ScribbleRecord{4, i, 0}.encode();
        QVERIFY(!f.board.dataArrived(bytes + bytes.left(4), ScribbleBoard::Budget(0)));
        QCOMPARE(f.board.state().RemoteWidth, 1);
        QVERIFY(f.board.hasPending());
        QVERIFY(!f.board.replayPending(ScribbleBoard::Budget(0)));
        QCOMPARE(f.board.state().RemoteWidth, 2);
        QVERIFY(f.board.replayPending());
        QCOMPARE(f.board.state().RemoteWidth, 3);
        QCOMPARE(f.board.receiver().RecvTail().size(), 4);
        // A new connection drops what waits.
        f.board.dropReceived();
        QVERIFY(!f.board.dataArrived(bytes, ScribbleBoard::Budget(0)));
        f.board.dropReceived();
        QVERIFY(!f.board.hasPending() && f.board.receiver().RecvTail().isEmpty());
        QCOMPARE(f.board.state().RemoteWidth, 1);
    }

    // The picture commands go to the picture exchange; a record after one that would start a
    // picture is still read as a record.
    void pictureCommandsHandedOn()
    {
        Fixture f;
        f.board.dataArrived(ScribbleRecord{6, 1234, 0}.encode() + ScribbleRecord{5, 0x00FF00, 0}.encode());
        QCOMPARE(f.link.pictureCommands.size(), 1);
        QCOMPARE(f.link.pictureCommands[0].vl1, 1234);
        QCOMPARE(f.board.state().RemoteColor, QColor(0, 255, 0));
        QVERIFY(!f.board.SGetStatus());
    }
};

QTEST_MAIN(TestScribbleBoard)
#include "tst_scribbleboard.moc"
