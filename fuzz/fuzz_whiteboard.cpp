// SPDX-License-Identifier: GPL-3.0-or-later
// The whiteboard stream from a peer: the receiver cuts the same records from it whole or split
// anywhere and keeps less than one record; a board replays the pieces, a picture announced in
// them is received and loaded, and the surface stays within the largest window this side shows,
// with nothing left waiting once the stream is replayed.
#include "FuzzInput.h"

#include <ScribbleBoard.h>
#include <ScribbleLink.h>
#include <ScribblePictures.h>
#include <ScribbleReceiver.h>

#include <QGuiApplication>
#include <QTemporaryDir>

namespace {

constexpr int TwipsPerPixel = 15;
const QSize MaxTwips(12000, 9000);
const QSize FirstPixels(120, 80);

// One whiteboard side without a window or socket: a window resize becomes a surface resize at
// once, what is sent is only counted.
struct Side : ScribbleLink, PictureLink {
    ScribbleBoard board{*this};
    int32_t bytesLeft = 0;
    ScribblePictures pictures{board, *this, bytesLeft};
    int sent = 0;

    explicit Side(const QString& directory)
    {
        pictures.setDirectory(directory);
        board.surfaceResized(FirstPixels);
        board.load();
    }

    void SendScribbleRecord(const ScribbleRecord& r) override { pictures.SendScribbleRecord(r); }
    QSize maxWindowTwips() const override { return MaxTwips; }
    bool resizeWindowTwips(QSize size) override
    {
        board.surfaceResized(size / TwipsPerPixel);
        return true;
    }
    void surfaceChanged() override {}
    void pictureCommand(const ScribbleRecord& r) override { pictures.pictureCommand(r); }
    void pictureData(const QByteArray& bytes) override { pictures.pictureData(bytes); }

    void sendRecord(const ScribbleRecord&) override { ++sent; }
    void sendFile(const QString&) override {}
    void setStatus(const QString&) override {}
    void setBusyCursor(bool) override {}
    void logMessage(const QString&) override {}
    bool connected() const override { return true; }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray stream = fuzz::bytes(data, size);
    const std::vector<qsizetype> pieces = fuzz::pieces(data, size);

    ScribbleReceiver whole;
    const QList<ScribbleRecord> once = whole.append(stream);
    ScribbleReceiver split;
    QList<ScribbleRecord> got;
    qsizetype at = 0;
    for (qsizetype n : pieces) {
        got += split.append(stream.mid(at, n));
        at += n;
        fuzz::check(split.RecvTail().size() < ScribbleRecord::WireSize, "less than one record waits");
    }
    fuzz::check(got == once, "split anywhere gives what whole gives");
    fuzz::check(split.RecvTail() == whole.RecvTail(), "the same tail is kept");
    for (const ScribbleRecord& r : once)
        fuzz::check(ScribbleRecord::decode(r.encode().constData()) == r, "a record survives its codec");

    static QTemporaryDir dir;
    Side side(dir.path());
    // An odd last byte: our own picture is on its way, so the peer's records meet one in transit.
    if (size && data[size - 1] % 2)
        side.pictures.sendPicture(side.board.surface().image());
    at = 0;
    for (qsizetype n : pieces) {
        // A small budget now and then, the rest replayed before the next arrival as the
        // window's idle replay does.
        const auto budget = n % 3 ? ScribbleBoard::Unlimited : ScribbleBoard::Budget(0);
        if (!side.board.dataArrived(stream.mid(at, n), budget))
            side.board.replayPending();
        at += n;
        fuzz::check(!side.board.hasPending(), "nothing waits after a replay");
        const QSize most = MaxTwips / TwipsPerPixel;
        const QSize image = side.board.surface().image().size();
        fuzz::check(image.width() <= std::max(most.width(), FirstPixels.width()) &&
                        image.height() <= std::max(most.height(), FirstPixels.height()),
                    "the surface stays within the largest window");
    }
    side.pictures.abort();
    fuzz::check(!QFile::exists(side.pictures.receiveFilePath()) &&
                    !QFile::exists(side.pictures.sendFilePath()),
                "no temporary picture stays after a transfer is given up");
    return 0;
}
