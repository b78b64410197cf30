// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

#include <deque>
#include <variant>

class WireletControl;

// The blocking send routines of one call session, with the send state of each socket. A send
// may pump the event queue while it waits, so any handler can run inside it; callers guard what
// a nested handler may destroy. A send started from a handler that runs inside another send's
// wait on the same socket is queued behind it, so a framed message is never split on the wire.
class SendQueue : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Sends a whole text on socket, retrying while it cannot take it.
    void SendText(WireletControl& socket, const QString& text);
    // Sends the first count bytes of bytes on socket, retrying likewise.
    void SendBuffer(WireletControl& socket, const QByteArray& bytes, int count);

    // How long an attempt after a refusal waits for the socket to take data again (its OnSend)
    // before it tries anyway. The attempt counts stay; the pause only keeps the wait off the
    // CPU. Tests set 0 to run the 50000 attempts quickly.
    void setRetryPause(int milliseconds) { m_retryPauseMs = std::max(0, milliseconds); }

signals:
    // A send could not proceed (its attempts ran out, or too much waited behind it): the call
    // cannot go on. Whatever was queued on that socket is dropped before this is emitted.
    void failed();
    // A send has been refused for a long time; the user should be told to wait.
    void blocking();

private:
    using Item = std::variant<QString, QByteArray>;
    struct SocketState {
        bool busy = false;
        std::deque<Item> queue;
        qsizetype queuedBytes = 0;
    };

    void sendInTurn(WireletControl& socket, Item item);
    bool sendTextNow(WireletControl& socket, const QString& text);
    bool sendBufferNow(WireletControl& socket, const QByteArray& bytes, int count);
    void pauseForSocket(WireletControl& socket);

    QHash<const WireletControl*, SocketState> m_states;
    int m_retryPauseMs = 1;
};
