// SPDX-License-Identifier: GPL-3.0-or-later
// Screen capture geometry and the picture exchange without windows or sockets: two boards whose
// arrivals are queued and delivered one at a time, as the event loop would, so each test can
// cut the stream where it wants.
#include "CaptureGeometry.h"
#include "ScribbleBoard.h"
#include "ScribbleLink.h"
#include "ScribblePictures.h"

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <limits>

namespace {
// A record by its command, with vl1 for the announcement only: the others carry whatever the
// previous record held.
QString show(const ScribbleRecord& r)
{
    return r.cmd == 6 ? QStringLiteral("6(%1)").arg(r.vl1) : QString::number(r.cmd);
}

// One copy of the whiteboard: board, picture exchange and its own start directory. What it
// sends is queued in the peer's inbox; deliver() hands the peer one arrival.
struct Side : ScribbleLink, PictureLink {
    QTemporaryDir dir;
    ScribbleBoard board{*this};
    int32_t bytesLeft = 0;
    ScribblePictures pictures{board, *this, bytesLeft};
    Side* peer = nullptr;
    QList<QByteArray> inbox;
    QList<ScribbleRecord> records; // every record that went on the wire, in order
    QList<int> blocks;             // sizes of the file blocks that went out
    QStringList statuses, log;
    bool busyCursor = false;
    std::function<void()> betweenBlocks; // runs after each file block, as SendBuffer's waits do

    Side()
    {
        pictures.setDirectory(dir.path());
        board.surfaceResized(QSize(120, 80));
        board.load();
        records.clear();
    }

    // ScribbleLink
    void SendScribbleRecord(const ScribbleRecord& r) override { pictures.SendScribbleRecord(r); }
    QSize maxWindowTwips() const override { return QSize(20000, 15000); }
    bool resizeWindowTwips(QSize) override { return false; }
    void surfaceChanged() override {}
    void pictureCommand(const ScribbleRecord& r) override { pictures.pictureCommand(r); }
    void pictureData(const QByteArray& bytes) override { pictures.pictureData(bytes); }

    // PictureLink
    void sendRecord(const ScribbleRecord& r) override
    {
        records << r;
        if (peer)
            peer->inbox << r.encode();
    }
    void sendFile(const QString& path) override
    {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            sendBlocks(file.readAll());
    }
    // What goes out is the bytes handed over, which must be the file's.
    void sendSavedFile(const QString& path, const QByteArray& contents) override
    {
        QFile file(path);
        savedAsSent = file.open(QIODevice::ReadOnly) && file.readAll() == contents;
        sendBlocks(contents);
    }
    bool savedAsSent = false;
    void sendBlocks(const QByteArray& contents)
    {
        for (qsizetype at = 0; at < contents.size(); at += 4096) {
            const QByteArray block = contents.mid(at, 4096);
            blocks << int(block.size());
            if (peer)
                peer->inbox << block;
            if (betweenBlocks)
                betweenBlocks();
        }
    }
    void setStatus(const QString& text) override { statuses << text; }
    void setBusyCursor(bool busy) override { busyCursor = busy; }
    void logMessage(const QString& text) override { log << text; }
    bool connected() const override { return up; }
    bool up = true;

    bool deliverOne()
    {
        if (inbox.isEmpty())
            return false;
        board.dataArrived(inbox.takeFirst());
        return true;
    }
    QStringList sent() const
    {
        QStringList out;
        for (const auto& r : records)
            out << show(r);
        return out;
    }
    bool busy() const { return board.state().busy() || busyCursor; }
    bool tempFiles() const
    {
        return QFile::exists(pictures.sendFilePath()) || QFile::exists(pictures.receiveFilePath());
    }
    QImage shown() const { return board.surface().image().copy(0, 0, 120, 80); }
};

struct Pair {
    Side a, b;
    Pair()
    {
        a.peer = &b;
        b.peer = &a;
    }
    // Delivers arrivals, alternating, until both inboxes are empty.
    void run()
    {
        while (a.deliverOne() | b.deliverOne()) {
        }
    }
};

// A picture on A's surface that a wrong byte anywhere would spoil.
void paint(ScribbleBoard& board)
{
    QImage picture(120, 80, QImage::Format_RGB32);
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 120; ++x)
            picture.setPixel(x, y, qRgb(x * 2, y * 3, (x * y) % 256));
    board.paste(picture);
}

QByteArray bmp(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    return bytes;
}

// A BMP header that claims width x height at 32 bits, followed by a few bytes of pixels.
QByteArray craftedBmp(int32_t width, int32_t height)
{
    QByteArray b;
    auto put = [&b](uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            b.append(char((v >> (8 * i)) & 0xFF));
    };
    b += "BM";
    put(54 + 64, 4);
    put(0, 4);
    put(54, 4);
    put(40, 4);
    put(uint32_t(width), 4);
    put(uint32_t(height), 4);
    put(1, 2);
    put(32, 2);
    put(0, 4);
    put(0, 4);
    put(2835, 4);
    put(2835, 4);
    put(0, 4);
    put(0, 4);
    b += QByteArray(64, '\x7f');
    return b;
}
} // namespace

class TestScribblePictures : public QObject {
    Q_OBJECT
private slots:
    void captureGeometry_data()
    {
        QTest::addColumn<QSize>("surface");
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<int>("zoomX");
        QTest::addColumn<int>("zoomY");
        QTest::addColumn<QRect>("area");
        const QSize s(240, 120), screen(640, 480);
        QTest::newRow("x below its low bound falls back, y in range")
            << s << screen << 100 << 100 << QRect(0, 40, 240, 120);
        QTest::newRow("x beyond its high bound falls back to the left edge")
            << s << screen << 600 << 100 << QRect(0, 40, 240, 120);
        QTest::newRow("y beyond its high bound falls back to the top edge")
            << s << screen << 300 << 421 << QRect(180, 0, 240, 120);
        QTest::newRow("centres on both bounds are kept")
            << s << screen << 520 << 60 << QRect(400, 0, 240, 120);
        QTest::newRow("odd width: the bound 120.5 rounds to 120, the corner 179.5 to 180")
            << QSize(241, 120) << screen << 300 << 100 << QRect(180, 40, 241, 120);
        QTest::newRow("surface wider than the screen starts at its left edge")
            << QSize(700, 120) << screen << 320 << 100 << QRect(0, 40, 700, 120);
        QTest::newRow("negative centre falls back") << s << screen << -5 << -32768 << QRect(0, 0, 240, 120);
    }
    void captureGeometry()
    {
        QFETCH(QSize, surface);
        QFETCH(QSize, screen);
        QFETCH(int, zoomX);
        QFETCH(int, zoomY);
        QFETCH(QRect, area);
        QCOMPARE(CaptureGeometry::area(surface, screen, int16_t(zoomX), int16_t(zoomY)), area);
        QCOMPARE(CaptureGeometry::frame(surface, screen, int16_t(zoomX), int16_t(zoomY)),
                 area.adjusted(-1, -1, 1, 1));
    }

    // 6 with the file's size, 8, the file in 4096-byte blocks, 7: the peer shows the picture pixel
    // for pixel, both sides end idle and both temporary files are gone.
    void pictureTravels()
    {
        Pair p;
        paint(p.a.board);
        const QImage picture = p.a.shown();
        const int size = int(bmp(picture.convertToFormat(QImage::Format_RGB32)).size());
        p.a.pictures.sendPicture(picture);
        QVERIFY(p.a.board.state().PictureSending && p.a.busyCursor);
        QCOMPARE(p.a.sent(), QStringList{QStringLiteral("6(%1)").arg(size)});
        QCOMPARE(QFile(p.a.pictures.sendFilePath()).size(), size);

        p.b.deliverOne(); // 6
        QVERIFY(p.b.board.SGetStatus() && p.b.busyCursor);
        QCOMPARE(p.b.bytesLeft, size);
        QCOMPARE(p.b.sent(), QStringList{"8"});
        p.a.deliverOne(); // 8: the file goes out, from the bytes saved
        QVERIFY(p.a.savedAsSent);
        QList<int> expected;
        for (int left = size; left > 0; left -= 4096)
            expected << std::min(left, 4096);
        QCOMPARE(p.a.blocks, expected);
        QCOMPARE(p.a.statuses.last(), QStringLiteral("Waiting for Acknowlgement from Remote Machine"));
        QVERIFY(p.a.busy());

        p.b.deliverOne(); // first block
        QCOMPARE(p.b.statuses.last(), QStringLiteral("Bytes Remaining %1").arg(size - 4096));
        p.run();
        QCOMPARE(p.b.shown(), picture);
        QCOMPARE(p.b.sent(), (QStringList{"8", "7"}));
        QCOMPARE(p.b.bytesLeft, -1);
        QCOMPARE(p.b.statuses.last(), QStringLiteral("Idle"));
        QCOMPARE(p.a.statuses.last(), QStringLiteral("Idle"));
        QVERIFY(!p.a.busy() && !p.b.busy());
        QVERIFY(!p.a.tempFiles() && !p.b.tempFiles());
        QVERIFY(p.a.log.isEmpty() && p.b.log.isEmpty());
    }

    // The picture completes on the arrival that brings its last byte, also when that arrival
    // brings more: the count goes below zero and every byte of it is written.
    void arrivals_data()
    {
        QTest::addColumn<int>("pieces");
        QTest::addColumn<int>("surplus");
        QTest::newRow("exactly the announced bytes in one arrival") << 1 << 0;
        QTest::newRow("in pieces of 4096") << 0 << 0;
        QTest::newRow("more than announced in one arrival") << 1 << 11;
    }
    void arrivals()
    {
        QFETCH(int, pieces);
        QFETCH(int, surplus);
        Side b;
        paint(b.board);
        QImage picture(120, 80, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        const QByteArray file = bmp(picture);
        b.board.dataArrived(ScribbleRecord{6, int32_t(file.size()), 0}.encode());
        const QByteArray stream = file + QByteArray(surplus, 'x');
        if (pieces == 1) {
            b.board.dataArrived(stream);
        } else {
            for (qsizetype at = 0; at < stream.size(); at += 4096)
                b.board.dataArrived(stream.mid(at, 4096));
        }
        QCOMPARE(b.shown(), picture);
        QVERIFY(b.statuses.contains(QStringLiteral("Bytes Remaining %1").arg(-surplus)));
        QCOMPARE(b.sent(), (QStringList{"8", "7"}));
        QVERIFY(!b.busy() && !b.tempFiles());
    }

    // A size the peer announces that is negative, empty or beyond the cap is refused: nothing is
    // written, 7 lets the sender go back to idle, and what follows is read as records again.
    void hostileAnnouncement_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("negative") << -1;
        QTest::newRow("most negative") << std::numeric_limits<int32_t>::min();
        QTest::newRow("empty") << 0;
        QTest::newRow("one beyond the cap") << ScribblePictures::MaxPictureBytes + 1;
    }
    void hostileAnnouncement()
    {
        QFETCH(int, size);
        Side b;
        b.board.dataArrived(ScribbleRecord{6, size, 0}.encode() + ScribbleRecord{5, 0x00FF00, 0}.encode());
        QVERIFY(!b.busy());
        QVERIFY(!QFile::exists(b.pictures.receiveFilePath()));
        QCOMPARE(b.sent(), QStringList{"7"});
        QCOMPARE(b.board.state().RemoteColor, QColor(0, 255, 0));
        QCOMPARE(b.log.size(), 1);
        QVERIFY2(b.log.first().contains(QString::number(size)), qPrintable(b.log.first()));
    }

    // A file that does not load (huge dimensions in its header, or no picture at all) leaves the
    // surface as it was; 7 is still sent and the board reads records again.
    void unloadablePicture_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("100000 x 100000 pixels") << craftedBmp(100000, 100000);
        QTest::newRow("16385 x 1 pixels, beyond the side limit") << craftedBmp(16385, 1);
        QTest::newRow("8000 x 8000 pixels, beyond the allocation limit") << craftedBmp(8000, 8000);
        QTest::newRow("negative width") << craftedBmp(-20, 20);
        QTest::newRow("not a picture") << QByteArray(300, 'z');
    }
    void unloadablePicture()
    {
        QFETCH(QByteArray, file);
        Side b;
        paint(b.board);
        const QImage before = b.shown();
        b.board.dataArrived(ScribbleRecord{6, int32_t(file.size()), 0}.encode());
        b.board.dataArrived(file);
        QCOMPARE(b.shown(), before);
        QCOMPARE(b.sent(), (QStringList{"8", "7"}));
        QVERIFY(!b.busy() && !b.tempFiles());
        QCOMPARE(b.log.size(), 1);
        b.board.dataArrived(ScribbleRecord{5, 0x00FF00, 0}.encode());
        QCOMPARE(b.board.state().RemoteColor, QColor(0, 255, 0));
    }

    // Exchange commands out of turn change nothing: a 0 from the wire, an 8 or a 7 while nothing
    // was announced.
    void strayCommands()
    {
        Side b;
        paint(b.board);
        const QImage before = b.shown();
        b.board.dataArrived(ScribbleRecord{0, 0, 0}.encode() + ScribbleRecord{8, 0, 0}.encode() +
                            ScribbleRecord{7, 0, 0}.encode());
        QCOMPARE(b.shown(), before);
        QVERIFY(b.records.isEmpty() && b.blocks.isEmpty() && !b.busy());
    }

    // A second Send! while one is out, or while a picture comes in, is refused with "Please Wait".
    void sendWhileBusy()
    {
        Pair p;
        p.a.pictures.sendPicture(p.a.shown());
        p.a.pictures.sendPicture(p.a.shown());
        QCOMPARE(p.a.records.size(), 1);
        QCOMPARE(p.a.statuses.last(), QStringLiteral("Please Wait"));
        p.b.deliverOne();
        p.b.pictures.sendPicture(p.b.shown());
        QCOMPARE(p.b.statuses.last(), QStringLiteral("Please Wait"));
        QCOMPARE(p.b.records.size(), 1); // its 8 only
        p.run();
        QVERIFY(!p.a.busy() && !p.b.busy());
    }

    // Announcements that cross are both refused: each side ends idle instead of waiting for ever.
    // With no connection nothing is announced at all.
    void crossingOrUnconnected()
    {
        Pair p;
        p.a.pictures.sendPicture(p.a.shown());
        p.b.pictures.sendPicture(p.b.shown());
        p.run();
        QVERIFY(!p.a.busy() && !p.b.busy() && !p.a.pictures.holding() && !p.b.pictures.holding());
        QVERIFY(!p.a.tempFiles() && !p.b.tempFiles());
        QVERIFY(p.a.blocks.isEmpty() && p.b.blocks.isEmpty());
        QCOMPARE(p.a.log.size(), 1);
        QCOMPARE(p.b.log.size(), 1);

        Side alone;
        alone.up = false;
        alone.pictures.sendPicture(alone.shown());
        QVERIFY(alone.records.isEmpty() && !alone.busy() && !alone.tempFiles());
        QCOMPARE(alone.log.size(), 1);
    }

    // What the user does from the announcement until the acknowledgement (here a colour before
    // the file, a clear between its blocks) goes out after 7, in order, and the peer replays it.
    void recordsHeldUntilAcknowledged()
    {
        Pair p;
        paint(p.a.board);
        const QImage picture = p.a.shown();
        p.a.pictures.sendPicture(picture);
        p.a.board.chooseColor(QColor(0, 0, 255));
        bool cleared = false;
        p.a.betweenBlocks = [&] {
            if (!std::exchange(cleared, true))
                p.a.board.clearScreen();
        };
        p.run();
        QVERIFY(cleared);
        QCOMPARE(p.a.sent().mid(1), (QStringList{"5", "1"}));
        QCOMPARE(p.b.board.state().RemoteColor, QColor(0, 0, 255));
        QCOMPARE(p.b.board.surface().image().pixelColor(5, 5), ScribbleSurface::background()); // the clear
        QVERIFY(!p.a.pictures.holding());
        QVERIFY(!p.b.busy());
    }

    // A transfer given up halfway (the channel closed) leaves no open or temporary file and no busy
    // side; the receiver reads records again.
    void cutOff()
    {
        Pair p;
        paint(p.a.board);
        p.a.pictures.sendPicture(p.a.shown());
        p.b.deliverOne(); // 6
        p.a.deliverOne(); // 8: the blocks wait in b's inbox
        p.b.deliverOne(); // one block of several
        QVERIFY(p.b.board.SGetStatus());
        p.a.pictures.abort();
        p.b.pictures.abort();
        QVERIFY(!p.a.busy() && !p.b.busy() && !p.a.pictures.holding());
        QVERIFY(!p.a.tempFiles() && !p.b.tempFiles());
        QCOMPARE(p.a.statuses.last(), QStringLiteral("Idle"));
        p.b.inbox.clear(); // the rest of the old connection
        p.b.board.dataArrived(ScribbleRecord{5, 0x00FF00, 0}.encode());
        QCOMPARE(p.b.board.state().RemoteColor, QColor(0, 255, 0));
        // And a new picture goes through afterwards.
        p.a.pictures.sendPicture(p.a.shown());
        p.run();
        QCOMPARE(p.b.shown(), p.a.shown());
    }
};

QTEST_MAIN(TestScribblePictures)
#include "tst_scribblepictures.moc"
