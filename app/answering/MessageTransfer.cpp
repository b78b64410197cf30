// SPDX-License-Identifier: GPL-3.0-or-later
#include "MessageTransfer.h"

#include <PrivateFolder.h>
#include <ProgramState.h>

#include <QDir>

#include <algorithm>

#include <fcntl.h>
#include <unistd.h>

namespace {
// The counts are the peer's to drive: they wrap instead of overflowing.
void add(int32_t& total, qint64 n)
{
    // Unsigned arithmetic wraps by definition. A negative n works too: -5 converts to 4294967291,
    // and adding that lowers the total by 5.
    total = int32_t(uint32_t(total) + uint32_t(n));
}
} // namespace

MessageTransfer::MessageTransfer(ProgramState& state, CommandSender send)
    : m_state(state), m_send(std::move(send))
{}

// Closes the file without a signal: a message still being received is not announced as stored or
// empty.
MessageTransfer::~MessageTransfer()
{
    closeFile();
}

void MessageTransfer::closeFile()
{
    if (m_file.isOpen())
        m_file.close();
    m_mode = Mode::None;
}

void MessageTransfer::MessageSize(const QString& folder)
{
    // closeFile resets the mode silently, so a message in progress is finished first to have its
    // outcome announced.
    if (m_mode == Mode::Message)
        FinishLeaveMessage();
    closeFile();
    m_state.BytesOut = int32_t(std::clamp<qint64>(m_state.BytesOut, 0, MaxGreetingBytes));
    const QString name = QString::fromLatin1(GreetingFile);
    m_greetingPath = QDir(folder).filePath(name);
    m_kept = 0;
    const int fd = PrivateFolder::createFile(folder, name, nullptr);
    // The QFile owns the descriptor from here. If either open fails, the mode stays None and
    // Receive drops the greeting's bytes.
    if (fd >= 0 && m_file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle))
        m_mode = Mode::Greeting;
}

int MessageTransfer::FirstLeaveMessage(MessageStore& store, const MessageEntry& caller)
{
    if (m_mode == Mode::Message)
        FinishLeaveMessage();
    closeFile();
    m_caller = caller;
    m_kept = 0;
    m_number = 0;
    if (store.isFull()) {
        emit storeFull();
        return 0;
    }
    m_number = store.takeNumber(caller);
    // The file takeNumber made; a link put in its place is not written through.
    const int fd = ::open(QFile::encodeName(store.filePath(m_number)).constData(),
                          O_WRONLY | O_TRUNC | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 && m_file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle))
        m_mode = Mode::Message;
    else if (fd >= 0)
        ::close(fd);
    // The counts are reset before the go-ahead is sent, so that they cover only bytes of this
    // message.
    m_state.BytesOut = -1;
    m_state.BytesIn = 0;
    m_send(QStringLiteral("FirstLeaveMessageOK"), true);
    return m_number;
}

void MessageTransfer::FinishLeaveMessage()
{
    if (m_mode != Mode::Message)
        return;
    // Closing first lets listeners find a complete file, and the mode is None by then, so a second
    // call announces nothing. m_kept, m_number and m_caller outlive the close.
    closeFile();
    if (m_kept == 0)
        emit messageEmpty(m_number, m_caller);
    else
        emit messageStored(m_number, m_caller);
}

void MessageTransfer::channelClosed()
{
    if (m_mode == Mode::Message)
        FinishLeaveMessage();
    closeFile();
}

void MessageTransfer::Receive(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return;
    if (m_mode == Mode::Greeting)
        receiveGreeting(bytes);
    else if (m_mode == Mode::Message)
        receiveMessage(bytes);
    // Otherwise nothing is expected on the channel: the bytes are dropped.
}

void MessageTransfer::receiveGreeting(const QByteArray& bytes)
{
    const qint64 n = bytes.size();
    add(m_state.BytesIn, n);
    // Only what was announced is kept; the rest of an arrival that runs over is dropped.
    const qint64 wanted = std::clamp<qint64>(m_state.BytesOut, 0, n);
    if (wanted > 0) {
        m_file.write(bytes.constData(), wanted);
        m_kept += wanted;
    }
    add(m_state.BytesOut, -n);
    emit leaveStatus(QStringLiteral("Bytes Remaining ") + QString::number(std::max(0, m_state.BytesOut)));
    if (m_state.BytesOut <= 0) {
        // Closed before greetingComplete goes out, because closing flushes what QFile still
        // buffers and the listener may read the file at once.
        closeFile();
        m_state.BytesOut = -1;
        emit leaveStatus(QStringLiteral("Idle"));
        emit greetingComplete(m_greetingPath);
    }
}

void MessageTransfer::receiveMessage(const QByteArray& bytes)
{
    const qint64 n = bytes.size();
    add(m_state.BytesIn, n);
    add(m_state.BytesOut, -n);
    emit machineStatus(QStringLiteral("Bytes Received ") + QString::number(m_state.BytesIn));
    // The cap is 1625 * 60 * 20 = 1950000 bytes. With 1949000 kept, an arrival of 4000 has 1000
    // written.
    const qint64 room = std::max<qint64>(0, MaxMessageBytes - m_kept);
    const qint64 keep = std::min(n, room);
    if (keep > 0) {
        m_file.write(bytes.constData(), keep);
        // A message is the caller's recording: what arrived is on disk even if we are killed.
        m_file.flush();
        m_kept += keep;
        // Reached once per message: afterwards room is 0 and this branch is not entered again.
        if (m_kept == MaxMessageBytes)
            emit messageCapped(m_number);
    }
    // Reports n, the bytes that arrived, and not the smaller number kept.
    m_send(QStringLiteral("MessageByteRec") + QString::number(n), false);
}
