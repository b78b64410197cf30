// SPDX-License-Identifier: GPL-3.0-or-later
#include "SendRoutines.h"

#include "CallCore.h"
#include "CallView.h"
#include "ProgramState.h"
#include "SystemMessages.h"

#include <WireletControl.h>

#include <QCoreApplication>
#include <QHash>
#include <QPointer>
#include <QTimer>

#include <deque>
#include <variant>

namespace {

constexpr int MaxTries = 50000;
constexpr int StatusTries = 25000;
int retryPauseMs = 1;

// One send in progress per socket. A send started from a handler that runs inside another
// send's wait on the same socket is queued behind it, so a framed message is never split on
// the wire by another one.
struct SendState {
    bool busy = false;
    std::deque<std::variant<QString, QByteArray>> queue;
    qsizetype queuedBytes = 0;
};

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

QHash<const WireletControl*, SendState>& sendStates()
{
    static QHash<const WireletControl*, SendState> states;
    return states;
}

// Waits, running events, until socket can take data again or the pause has passed. Any handler
// may run meanwhile, even one that destroys socket; the timer always ends the wait.
void pauseForSocket(WireletControl& socket)
{
    bool ready = false;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [&ready] { ready = true; });
    const auto connection = QObject::connect(&socket, &WireletControl::OnSend, [&ready] { ready = true; });
    QPointer<WireletControl> guard(&socket);
    timer.start(retryPauseMs);
    while (!ready)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (guard)
        QObject::disconnect(connection);
}

void showBlockingStatus()
{
    state().setStatusText(QStringLiteral("Blocking Operation in Progress, Please Wait..."));
    if (auto* core = CallCore::live())
        core->view().repaintStatusBar();
}

// A socket that is not connected refuses every attempt, so the count would only run out in a
// long wait: go to the end at once.
bool cannotSucceed(WireletControl& socket)
{
    return !socket.isValid() || !socket.IsConnected();
}

// Returns false when the call was reset.
bool sendTextNow(QPointer<WireletControl> socket, const QString& text)
{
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
                showBlockingStatus();
            if (tries < MaxTries && cannotSucceed(*socket))
                tries = MaxTries;
            else if (tries < MaxTries)
                pauseForSocket(*socket);
        } else {
            offset += std::min(n, remaining);
        }
    }
    if (tries >= MaxTries) {
        ResetConnection(true);
        return false;
    }
    return true;
}

bool sendBufferNow(QPointer<WireletControl> socket, const QByteArray& bytes, int count)
{
    count = std::min<int>(count, int(bytes.size()));
    if (count <= 0 || !socket)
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
    if (tries >= MaxTries) {
        ResetConnection(true);
        return false;
    }
    return true;
}

template <typename Item> void sendInTurn(WireletControl& socket, Item item)
{
    const WireletControl* key = &socket;
    SendState& mine = sendStates()[key];
    if (mine.busy) {
        const std::variant<QString, QByteArray> queued = std::move(item);
        if (mine.queuedBytes + sizeOf(queued) > MaxQueuedBytes) {
            mine.queue.clear();
            mine.queuedBytes = 0;
            LogMessage(
                QStringLiteral("Too much waiting to be sent on %1; the call is reset").arg(socket.name()));
            ResetConnection(true);
            return;
        }
        mine.queuedBytes += sizeOf(queued);
        mine.queue.push_back(queued);
        return;
    }
    mine.busy = true;
    QPointer<WireletControl> guard(&socket);
    std::variant<QString, QByteArray> current = std::move(item);
    for (;;) {
        bool ok = true;
        if (auto* text = std::get_if<QString>(&current))
            ok = sendTextNow(guard, *text);
        else {
            const auto& bytes = std::get<QByteArray>(current);
            ok = sendBufferNow(guard, bytes, int(bytes.size()));
        }
        // The hash may have grown inside the sends: look the entry up again. It stays for the
        // next send on this socket; a socket that is gone takes its entry with it.
        SendState& now = sendStates()[key];
        if (!ok || !guard) {
            now.queue.clear(); // the call was reset, or the socket is gone
            now.queuedBytes = 0;
        }
        if (now.queue.empty()) {
            now.busy = false;
            if (!guard)
                sendStates().remove(key);
            return;
        }
        current = std::move(now.queue.front());
        now.queue.pop_front();
        now.queuedBytes -= sizeOf(current);
    }
}

} // namespace

void SetSendRetryPause(int milliseconds)
{
    retryPauseMs = std::max(0, milliseconds);
}

void SendText(WireletControl& socket, const QString& text)
{
    if (!text.isEmpty())
        sendInTurn(socket, text);
}

void SendBuffer(WireletControl& socket, const QByteArray& bytes, int count)
{
    if (count > 0 && !bytes.isEmpty())
        sendInTurn(socket, bytes.left(count));
}

void SendCommand(const QString& body, bool withFiller)
{
    if (auto* core = CallCore::live())
        core->SendCommand(body, withFiller);
    else
        LogMessage(QStringLiteral("(no call logic: \"%1\" not sent)").arg(body));
}

void ResetConnection(bool showBox)
{
    if (auto* core = CallCore::live())
        core->ResetConnection(showBox);
}
