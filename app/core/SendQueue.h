// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SendRetry.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <deque>
#include <initializer_list>
#include <variant>

class LogSink;
class WireletControl;

// The blocking send routines of one call session, with the send state of each socket. A send
// may pump the event queue while it waits, so any handler can run inside it; callers guard what
// a nested handler may destroy. A send started from a handler that runs inside another send's
// wait on the same socket is queued behind it, so a framed message is never split on the wire.
// A send the socket takes at once costs no pass of the event loop; queued sends go out together.
// The send state belongs to the socket's connection: once the socket closes, accepts or dials,
// a send still waiting for the old connection gives up and what was queued for it is dropped,
// so nothing that failed on one connection holds or reaches the next.
class SendQueue : public QObject {
    Q_OBJECT
public:
    // Lines about a call reset for a full queue go to log.
    explicit SendQueue(LogSink& log, QObject* parent = nullptr) : QObject(parent), m_log(log) {}

    // Sends a whole text on socket, retrying while it cannot take it.
    void SendText(WireletControl& socket, const QString& text);
    // SendText of a text already in its wire form, one byte per character (as the socket
    // control converts a text): the same bytes and the same retry rules, without converting
    // the text again at every attempt. Not for a socket in blocking mode, which frames texts.
    void SendWireText(WireletControl& socket, const QByteArray& wireText);
    // SendWireText of the parts joined. While replies gather they are written straight behind
    // the waiting ones, in one buffer that is used again once sent: a reply then costs no
    // allocation and no copy but into that buffer.
    void SendWireText(WireletControl& socket, std::initializer_list<QByteArrayView> parts);
    // Sends the first count bytes of bytes on socket, retrying likewise.
    void SendBuffer(WireletControl& socket, const QByteArray& bytes, int count);

    // How long an attempt after a refusal waits for the socket to take data again (its OnSend)
    // before it tries anyway. The attempt counts stay; the pause only keeps the wait off the
    // CPU. Tests set 0 to run the 50000 attempts quickly.
    void setRetryPause(int milliseconds) { m_retryPauseMs = std::max(0, milliseconds); }

    // Whether the reader of socket should leave what arrived unread for now: so much waits to
    // be sent on it that answering more would only queue more. Asking marks the socket, and
    // readsResumed follows once its queue has gone down. Leaving data unread lets TCP slow
    // the peer, instead of the queue growing to its limit.
    bool holdReads(const WireletControl& socket);

    // Gathers the texts sent on socket, to go out joined when release is called or as soon as
    // anything runs the event loop, whichever comes first: replies to a run of requests then
    // cost one system call, and none of them waits on a handler that waits. False (and
    // nothing changes) when socket is already gathering; only the caller that started
    // gathering releases.
    bool gather(WireletControl& socket);
    void release(WireletControl& socket);

signals:
    // A send could not proceed (its attempts ran out, or too much waited behind it): the call
    // cannot go on. What the handlers send on that socket meanwhile is dropped with the rest of
    // its queue. A send whose connection was closed while it waited is not a failure: it ends
    // without a word.
    void failed();
    // A send has been refused for a long time; the user should be told to wait.
    void blocking();
    // A socket whose reads were held can be read again (emitted from inside the send).
    void readsResumed(WireletControl* socket);

private:
    struct WireText {
        QByteArray bytes;
    };
    using Item = std::variant<QString, QByteArray, WireText>;
    enum class Outcome { Sent, Failed, Abandoned };
    struct SocketState {
        quint64 connection = 0; // the socket's connection() this state belongs to
        bool busy = false;
        std::deque<Item> queue;
        qsizetype queuedBytes = 0;
        bool readsHeld = false;
        bool gathering = false;
        QByteArray spare; // a joined buffer that was sent, kept empty for the next replies
    };

    // The state of socket's current connection; one left by an earlier connection starts afresh.
    SocketState& stateOf(const WireletControl& socket);
    static qsizetype sizeOf(const Item& item);
    void sendInTurn(WireletControl& socket, Item item);
    void sendFrom(WireletControl& socket, SocketState& mine, Item item);
    // Where a wire text of size bytes can join the queue of mine in place, or null.
    QByteArray* joinableTail(SocketState& mine, qsizetype size);
    static void keepSpare(SocketState& state, Item& sent);
    void releaseAll();
    Item takeQueued(SocketState& state);
    template <typename Data>
    Outcome sendNow(WireletControl& socket, const Data& data, SendRetry::Count count, bool showsStatus,
                    quint64 connection);
    void pauseForSocket(WireletControl& socket);

    LogSink& m_log;
    QHash<const WireletControl*, SocketState> m_states;
    struct Gathering {
        const WireletControl* key;
        QPointer<WireletControl> socket;
    };
    QList<Gathering> m_gathering;
    bool m_watchingLoop = false;
    int m_retryPauseMs = int(SendRetry::Pause.count());
};
