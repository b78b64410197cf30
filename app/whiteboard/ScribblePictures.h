// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ScribbleRecord.h"

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QString>

#include <cstdint>
#include <deque>

class QIODevice;
class ScribbleBoard;

// What the picture exchange needs of its surroundings. The window implements it over the
// service; tests implement it with a recorder.
class PictureLink {
public:
    virtual ~PictureLink() = default;
    // SendScribbleRecord on the whiteboard socket, now.
    virtual void sendRecord(const ScribbleRecord& record) = 0;
    // SendFile of path on the whiteboard socket with the whiteboard's status panel. It may run
    // other handlers while it waits (the window's, a closing channel's).
    virtual void sendFile(const QString& path) = 0;
    // The same for the file just saved, whose bytes are at hand.
    virtual void sendSavedFile(const QString& path, const QByteArray& contents)
    {
        Q_UNUSED(contents);
        sendFile(path);
    }
    virtual void setStatus(const QString& text) = 0;
    // The hourglass over the window, or the normal pointer.
    virtual void setBusyCursor(bool busy) = 0;
    // A picture starts to come in or go out: its progress texts may wait.
    virtual void transferBegins() {}
    // A line in System Messages.
    virtual void logMessage(const QString& text) = 0;
    // The whiteboard connection is up: a picture announced now can be asked for.
    virtual bool connected() const = 0;
};

// A whole surface sent to the peer as a BMP file on the whiteboard stream: "&Send!" saves the
// surface as "temp.bmp" and announces its size (6); the peer opens "temp1.bmp" and is ready (8);
// the file goes out raw in 4096-byte blocks; the peer writes exactly the bytes it receives
// while its board reads no records, shows the picture and acknowledges (7). Both temporary
// files live in the session's private folder (never the start or data folder: a file or link
// someone left there under these names is never touched), are created afresh without following
// a link, and are deleted when the transfer completes or is cut off.
//
// Records that the user's actions send from the announcement until the acknowledgement are held
// back and sent after it: on the peer they would be read as picture bytes.
class ScribblePictures {
public:
    // The largest announced picture taken: well above a 4K screen at 32 bits per pixel.
    static constexpr int32_t MaxPictureBytes = 64 * 1024 * 1024;
    // Limits on a received picture before it is decoded.
    static constexpr int MaxPictureSide = 16384;
    static constexpr int MaxPictureMegabytes = 128;
    // Records held back during a transfer at most; later ones are dropped.
    static constexpr int MaxHeldRecords = 10000;

    ScribblePictures(ScribbleBoard& board, PictureLink& link, int32_t& RecvBytesLeft);

    // The private folder where the temporary files live (the session's TempDir); with none, no
    // picture is saved or kept.
    void setDirectory(const QString& directory) { m_directory = directory; }
    QString sendFilePath() const;
    QString receiveFilePath() const;

    // "&Send!" with the surface as shown; it becomes the surface's picture and is sent.
    void sendPicture(const QImage& shown);
    // Commands 0, 6, 7 and 8 from the board, and the bytes of a picture being received.
    void pictureCommand(const ScribbleRecord& record);
    void pictureData(const QByteArray& bytes);
    // Every record the board sends passes here: held back during a transfer, else sent.
    void SendScribbleRecord(const ScribbleRecord& record);
    bool holding() const { return m_holding; }
    // A transfer in either direction is given up (the channel closed, the window closes or
    // loads): no file stays open, the temporary files go, the window is no longer busy.
    void abort();

    // Reads a picture with limits on its dimensions and allocation, so a crafted header cannot
    // exhaust memory; a null image and the reason when it cannot.
    static QImage readPicture(QIODevice& device, QString* error);

private:
    void startReceiving(int32_t size);
    void sendFile();
    void showReceived();
    void sendingDone();
    void releaseHeld();

    ScribbleBoard& m_board;
    PictureLink& m_link;
    int32_t& m_recvBytesLeft;
    QString m_directory;
    QFile m_receiveFile;
    QByteArray m_sendBytes;      // the picture as saved in temp.bmp, while it is being sent
    bool m_fileSent = false;     // this transfer's file has gone out (or is going)
    bool m_fileGoingOut = false; // inside sendFile
    bool m_completing = false;   // command 0 is raised by pictureData, never taken from the wire
    bool m_holding = false;
    std::deque<ScribbleRecord> m_held;
    int m_transfer = 0; // counts aborts, so a nested one is noticed after sendFile returns
};
