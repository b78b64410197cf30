// SPDX-License-Identifier: GPL-3.0-or-later
#include "ScribblePictures.h"

#include "ScribbleBoard.h"

#include <PrivateFolder.h>

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>

#include <unistd.h>

namespace {
const QString Idle = QStringLiteral("Idle");
const QString SendName = QStringLiteral("temp.bmp");
const QString ReceiveName = QStringLiteral("temp1.bmp");
} // namespace

ScribblePictures::ScribblePictures(ScribbleBoard& board, PictureLink& link, int32_t& RecvBytesLeft)
    : m_board(board), m_link(link), m_recvBytesLeft(RecvBytesLeft)
{}

QString ScribblePictures::sendFilePath() const
{
    return QDir(m_directory).filePath(SendName);
}

QString ScribblePictures::receiveFilePath() const
{
    return QDir(m_directory).filePath(ReceiveName);
}

void ScribblePictures::sendPicture(const QImage& shown)
{
    const ScribbleState& s = m_board.state();
    // A second picture before the first is acknowledged would mix their bytes on the stream.
    if (s.PictureReceiving || s.PictureSending) {
        m_link.setStatus(QStringLiteral("Please Wait"));
        return;
    }
    m_board.paste(shown);
    if (!m_link.connected()) {
        // Nobody would ask for it: the window would wait for 8 for ever.
        m_link.logMessage(QStringLiteral("Whiteboard: not connected; the picture is not sent"));
        return;
    }
    const QString path = sendFilePath();
    // Saved whole and 32 bits per pixel, the format both sides load.
    const QImage picture = shown.convertToFormat(QImage::Format_RGB32);
    QString error;
    qint64 size = 0;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    QFile file;
    // Saved into memory and then written: the bytes sent are the ones just written, not read
    // back from the file.
    const int fd = PrivateFolder::createFile(m_directory, SendName, &error);
    if (fd >= 0 && file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        if (!buffer.open(QIODevice::WriteOnly) || !picture.save(&buffer, "BMP"))
            error = QStringLiteral("the picture cannot be encoded");
        else if (file.write(bytes) == bytes.size() && file.flush())
            size = file.size();
        else
            error = file.errorString();
        file.close();
    } else if (fd >= 0) {
        ::close(fd);
    }
    if (size <= 0 || size > MaxPictureBytes) {
        // Announcing nothing would leave the peer waiting for bytes that never come.
        PrivateFolder::removeFile(m_directory, SendName);
        m_link.logMessage(
            QStringLiteral("Whiteboard: the picture could not be saved as %1: %2").arg(path, error));
        return;
    }
    m_sendBytes = bytes.size() == size ? bytes : QByteArray();
    m_board.setPictureSending(true);
    m_holding = true;
    m_fileSent = false;
    m_link.setBusyCursor(true);
    m_board.sendCommand(ScribbleCmd::PictureSize, int32_t(size));
}

void ScribblePictures::pictureCommand(const ScribbleRecord& record)
{
    const ScribbleState& s = m_board.state();
    switch (record.cmd) {
    case ScribbleCmd::PictureSize:
        startReceiving(record.vl1);
        break;
    case ScribbleCmd::PictureReady:
        // Only the answer to our own announcement, once.
        if (s.PictureSending && !m_fileSent)
            sendFile();
        break;
    case ScribbleCmd::PictureDone:
        if (s.PictureSending)
            sendingDone();
        break;
    case ScribbleCmd::PictureShown:
        if (m_completing)
            showReceived();
        break;
    default:
        break;
    }
}

void ScribblePictures::startReceiving(int32_t size)
{
    if (m_board.state().PictureReceiving)
        return;
    if (m_board.state().PictureSending) {
        // Both sides announced at once: each would read the other's 8 as picture bytes and wait
        // for ever. Each refuses the other's instead, and the two 7s end both transfers.
        m_link.logMessage(QStringLiteral("Whiteboard: the peer's picture crossed ours; both are dropped"));
        m_board.sendCommand(ScribbleCmd::PictureDone);
        return;
    }
    if (size <= 0 || size > MaxPictureBytes) {
        m_link.logMessage(QStringLiteral("Whiteboard: the peer announced a picture of %1 bytes; "
                                         "refused (1 to %2 bytes are taken)")
                              .arg(size)
                              .arg(MaxPictureBytes));
        // The acknowledgement lets a sender that waits for it go back to idle.
        m_board.sendCommand(ScribbleCmd::PictureDone);
        return;
    }
    m_board.setPictureReceiving(true);
    m_recvBytesLeft = size;
    m_receiveFile.close();
    // A file that cannot be written still takes the bytes: the stream must stay in step.
    QString error;
    const int fd = PrivateFolder::createFile(m_directory, ReceiveName, &error);
    if (fd < 0 || !m_receiveFile.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0) {
            error = m_receiveFile.errorString();
            ::close(fd);
        }
        m_link.logMessage(QStringLiteral("Whiteboard: cannot write %1: %2").arg(receiveFilePath(), error));
    }
    m_link.transferBegins();
    // The go-ahead first: the pointer can change while the peer reads its file.
    m_board.sendCommand(ScribbleCmd::PictureReady);
    if (m_board.state().PictureReceiving) // not given up while the go-ahead went out
        m_link.setBusyCursor(true);
}

void ScribblePictures::pictureData(const QByteArray& bytes)
{
    if (!m_board.state().PictureReceiving)
        return;
    m_recvBytesLeft -= int32_t(bytes.size());
    // Every byte of the arrival, also those beyond the announced size; the bytes before the
    // text, which only the screen waits for.
    if (m_receiveFile.isOpen())
        m_receiveFile.write(bytes);
    m_link.setStatus(QStringLiteral("Bytes Remaining ") + QString::number(m_recvBytesLeft));
    if (m_recvBytesLeft > 0)
        return;
    m_receiveFile.close();
    m_recvBytesLeft = -1;
    m_link.setStatus(Idle);
    m_completing = true;
    m_board.Process_Main(ScribbleCmd::PictureShown, 0, 0);
    m_completing = false;
}

void ScribblePictures::showReceived()
{
    m_board.setPictureReceiving(false);
    QFile file;
    QString error;
    QImage picture;
    const int fd = PrivateFolder::openFile(m_directory, ReceiveName, &error);
    if (fd >= 0 && file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        picture = readPicture(file, &error);
    else if (fd >= 0)
        ::close(fd);
    file.close();
    // One that does not load leaves the surface as it was; the peer is acknowledged all the same.
    if (picture.isNull())
        m_link.logMessage(QStringLiteral("Whiteboard: the received picture cannot be shown: ") + error);
    else
        m_board.paste(picture);
    m_link.setStatus(Idle);
    m_link.setBusyCursor(false);
    m_board.sendCommand(ScribbleCmd::PictureDone);
    PrivateFolder::removeFile(m_directory, ReceiveName);
}

void ScribblePictures::sendFile()
{
    m_fileSent = true;
    const int transfer = m_transfer;
    m_fileGoingOut = true;
    m_link.transferBegins();
    const QByteArray bytes = std::exchange(m_sendBytes, QByteArray());
    if (bytes.isEmpty())
        m_link.sendFile(sendFilePath());
    else
        m_link.sendSavedFile(sendFilePath(), bytes);
    m_fileGoingOut = false;
    if (m_board.state().PictureSending) {
        if (transfer == m_transfer)
            m_link.setStatus(QStringLiteral("Waiting for Acknowlgement from Remote Machine"));
        return;
    }
    // Given up, or acknowledged, while the file went out: what waited for it goes now.
    PrivateFolder::removeFile(m_directory, SendName);
    if (transfer == m_transfer)
        releaseHeld();
}

void ScribblePictures::sendingDone()
{
    m_sendBytes.clear();
    m_board.setPictureSending(false);
    m_link.setBusyCursor(false);
    m_link.setStatus(Idle);
    if (!m_fileGoingOut)
        PrivateFolder::removeFile(m_directory, SendName);
    releaseHeld();
}

void ScribblePictures::releaseHeld()
{
    if (m_fileGoingOut)
        return; // after the file, never inside it
    m_holding = false;
    while (!m_held.empty() && !m_holding) {
        const ScribbleRecord r = m_held.front();
        m_held.pop_front();
        m_link.sendRecord(r);
    }
}

void ScribblePictures::SendScribbleRecord(const ScribbleRecord& record)
{
    // The picture's own commands go at once: they are the exchange that the hold waits for.
    const bool exchange = record.cmd == ScribbleCmd::PictureSize || record.cmd == ScribbleCmd::PictureDone ||
                          record.cmd == ScribbleCmd::PictureReady;
    if (!m_holding || exchange) {
        m_link.sendRecord(record);
        return;
    }
    if (m_held.size() < size_t(MaxHeldRecords))
        m_held.push_back(record);
}

void ScribblePictures::abort()
{
    ++m_transfer;
    const ScribbleState& s = m_board.state();
    const bool busy = s.busy();
    m_receiveFile.close();
    if (s.PictureReceiving)
        PrivateFolder::removeFile(m_directory, ReceiveName);
    if (s.PictureSending && !m_fileGoingOut)
        PrivateFolder::removeFile(m_directory, SendName);
    m_board.setPictureReceiving(false);
    m_board.setPictureSending(false);
    if (m_recvBytesLeft > 0)
        m_recvBytesLeft = 0;
    m_holding = false;
    m_sendBytes.clear();
    m_held.clear(); // for a connection that is gone
    if (busy) {
        m_link.setBusyCursor(false);
        m_link.setStatus(Idle);
    }
}

QImage ScribblePictures::readPicture(QIODevice& device, QString* error)
{
    QImageReader reader(&device, "BMP");
    reader.setAllocationLimit(MaxPictureMegabytes);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()) {
        *error = reader.errorString();
        return {};
    }
    if (size.width() > MaxPictureSide || size.height() > MaxPictureSide) {
        *error = QStringLiteral("%1 x %2 pixels is larger than %3 on a side")
                     .arg(size.width())
                     .arg(size.height())
                     .arg(MaxPictureSide);
        return {};
    }
    QImage picture;
    if (!reader.read(&picture)) {
        *error = reader.errorString();
        return {};
    }
    return picture;
}
