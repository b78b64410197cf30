// SPDX-License-Identifier: GPL-3.0-or-later
#include "SendQueue.h"

#include "SystemMessages.h"

#include <WireletControl.h>

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

namespace {

constexpr int MaxTries = 50000;
constexpr int StatusTries = 25000;

// What may wait behind a send in progress on one socket. A peer that keeps writing but stops
// reading would otherwise make the queue of replies grow without end; past this the call is
// over, as for a send that cannot proceed. Two of the largest messages the framer accepts fit.
constexpr qsizetype MaxQueuedBytes = 8 * 1024 * 1024;

qsizetype sizeOf(const std::variant<QString, QByteArray>& item)
{
    if (auto* text = std::get_if<QString>(&item))
        return text->size();
    return std::get<QByteArray>(item).size();
}

// A socket that is not connected refuses every attempt, so the count would only run out in a
// long wait: go to the end at once.
bool cannotSucceed(WireletControl& socket)
{
    return !socket.isValid() || !socket.IsConnected();
}

} // namespace

// Waits, running events, until socket can take data again or the pause has passed. Any handler
// may run meanwhile, even one that destroys socket; the timer always ends the wait.
void SendQueue::pauseForSocket(WireletControl& socket)
{
    bool ready = false;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [&ready] { ready = true; });
    const auto connection = QObject::connect(&socket, &WireletControl::OnSend, [&ready] { ready = true; });
    QPointer<WireletControl> guard(&socket);
    timer.start(m_retryPauseMs);
    while (!ready)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (guard)
        QObject::disconnect(connection);
}

// Returns false when the send failed for good.
bool SendQueue::sendTextNow(WireletControl& target, const QString& text)
{
    QPointer<WireletControl> socket(&target);
    qsizetype offset = 0;
    int tries = 0;
    while (tries < MaxTries && offset < text.size()) {
        QCoreApplication::processEvents();
        if (!socket)
            return true; // the window that owned it is gone; nothing left to send on
        const int remaining = int(text.size() - offset);
        const int n = socket->Send(offset == 0 ? text : text.mid(offset), remaining);
        if (n <= 0) {
            ++tries;
            if (tries == StatusTries)
                emit blocking();
            if (tries < MaxTries && cannotSucceed(*socket))
                tries = MaxTries;
            else if (tries < MaxTries)
                pauseForSocket(*socket);
        } else {
            offset += std::min(n, remaining);
        }
    }
    return tries < MaxTries;
}

bool SendQueue::sendBufferNow(WireletControl& target, const QByteArray& bytes, int count)
{
    QPointer<WireletControl> socket(&target);
    count = std::min<int>(count, int(bytes.size()));
    if (count <= 0)
        return true;
    QByteArray copy = bytes.left(count);
    int n = socket->Send(copy, count);
    int tries = 0;
    while (tries < MaxTries && n < count) {
        if (n <= 0) {
            ++tries;
            if (tries < MaxTries && cannotSucceed(*socket))
                tries = MaxTries;
            else if (tries < MaxTries)
                pauseForSocket(*socket);
        } else {
            copy = copy.right(count - n);
            count -= n;
            tries = 0;
            QCoreApplication::processEvents();
        }
        if (!socket)
            return true;
        if (tries < MaxTries)
            n = socket->Send(copy, count);
    }
    return tries < MaxTries;
}

void SendQueue::sendInTurn(WireletControl& socket, Item item)
{
    const WireletControl* key = &socket;
    SocketState& mine = m_states[key];
    if (mine.busy) {
        if (mine.queuedBytes + sizeOf(item) > MaxQueuedBytes) {
            mine.queue.clear();
            mine.queuedBytes = 0;
            LogMessage(
                QStringLiteral("Too much waiting to be sent on %1; the call is reset").arg(socket.name()));
            emit failed();
            return;
        }
        mine.queuedBytes += sizeOf(item);
        mine.queue.push_back(std::move(item));
        return;
    }
    mine.busy = true;
    QPointer<WireletControl> guard(&socket);
    QPointer<SendQueue> alive(this);
    Item current = std::move(item);
    for (;;) {
        bool ok = true;
        if (auto* text = std::get_if<QString>(&current))
            ok = sendTextNow(socket, *text);
        else {
            const auto& bytes = std::get<QByteArray>(current);
            ok = sendBufferNow(socket, bytes, int(bytes.size()));
        }
        if (!alive)
            return; // the session ended inside the wait
        // The call ends while this send still holds the socket, so what the reset's handlers
        // send meanwhile queues behind it and is dropped with the rest.
        if (!ok) {
            emit failed();
            if (!alive)
                return;
        }
        // The hash may have grown inside the sends: look the entry up again. It stays for the
        // next send on this socket; a socket that is gone takes its entry with it.
        SocketState& now = m_states[key];
        if (!ok || !guard) {
            now.queue.clear();
            now.queuedBytes = 0;
        }
        if (now.queue.empty()) {
            now.busy = false;
            if (!guard)
                m_states.remove(key);
            return;
        }
        current = std::move(now.queue.front());
        now.queue.pop_front();
        now.queuedBytes -= sizeOf(current);
    }
}

void SendQueue::SendText(WireletControl& socket, const QString& text)
{
    if (!text.isEmpty())
        sendInTurn(socket, text);
}

void SendQueue::SendBuffer(WireletControl& socket, const QByteArray& bytes, int count)
{
    if (count > 0 && !bytes.isEmpty())
        sendInTurn(socket, bytes.left(count));
}
