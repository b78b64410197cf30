// SPDX-License-Identifier: GPL-3.0-or-later
#include "SendQueue.h"

#include <LogSink.h>
#include <WireletControl.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

namespace {

// What may wait behind a send in progress on one socket. A peer that keeps writing but stops
// reading would otherwise make the queue of replies grow without end; past this the call is
// over, as for a send that cannot proceed. Two of the largest messages the framer accepts fit.
constexpr qsizetype MaxQueuedBytes = 8 * 1024 * 1024;
// Past this much waiting, the socket's reader leaves new arrivals unread until half of it has
// gone: a peer that sends a long burst of requests is slowed by TCP instead of reset. Two
// copies flooding each other at once still get this far before either stops reading.
constexpr qsizetype HoldReadsBytes = 1024 * 1024;
// Queued texts are joined into sends of about this size: one system call for many replies.
constexpr qsizetype JoinBytes = 64 * 1024;

// Gathered replies go out once this much waits, without waiting for the end of the run that
// makes them: the peer gets the first answers while the rest are made. One send of this size
// costs about what one of 16 kB does (the system call and waking the peer dominate), and a run
// of requests read at once is often half a megabyte.
constexpr qsizetype GatherBytes = 64 * 1024;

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

qsizetype SendQueue::sizeOf(const Item& item)
{
    if (auto* text = std::get_if<QString>(&item))
        return text->size();
    if (auto* wire = std::get_if<WireText>(&item))
        return wire->bytes.size();
    return std::get<QByteArray>(item).size();
}

// Events are pumped only where the send must wait (the socket took a part or nothing): data it
// takes at once costs no pass of the loop. A wait in which the socket went, or closed, accepted
// or dialled, abandons the send: the rest belongs to a connection that is over.
template <typename Data>
SendQueue::Outcome SendQueue::sendNow(WireletControl& target, const Data& data, SendRetry::Count count,
                                      bool showsStatus, quint64 connection)
{
    QPointer<WireletControl> socket(&target);
    SendRetry::Steps steps;
    // A retry goes on from where the last send stopped, over the same memory: the rest of a
    // large block is not copied for every attempt. The socket sends before Send returns.
    steps.send = [&](qsizetype offset, qsizetype remaining) {
        return socket->Send(offset == 0 ? data : Data::fromRawData(data.constData() + offset, remaining),
                            int(remaining));
    };
    steps.usable = [&] { return socket && socket->connection() == connection; };
    steps.worthRetrying = [&] { return !socket || !cannotSucceed(*socket); };
    steps.pause = [&] {
        if (socket)
            pauseForSocket(*socket);
    };
    steps.afterPart = [] { QCoreApplication::processEvents(); }; // the rest must wait
    if (showsStatus)
        steps.status = [this] { emit blocking(); };
    switch (SendRetry::run(data.size(), count, steps)) {
    case SendRetry::Outcome::Sent:
        return Outcome::Sent;
    case SendRetry::Outcome::GaveUp:
        return Outcome::Failed;
    case SendRetry::Outcome::Dropped:
        break;
    }
    return Outcome::Abandoned;
}

SendQueue::SocketState& SendQueue::stateOf(const WireletControl& socket)
{
    SocketState& state = m_states[&socket];
    if (state.connection != socket.connection()) {
        state = SocketState{};
        state.connection = socket.connection();
    }
    return state;
}

bool SendQueue::holdReads(const WireletControl& socket)
{
    const auto it = m_states.find(&socket);
    if (it == m_states.end() || it->connection != socket.connection() || it->queuedBytes < HoldReadsBytes)
        return false;
    it->readsHeld = true;
    return true;
}

// The next thing to send: the oldest queued item, with the texts behind it joined on up to
// JoinBytes. Each is a whole framed message, so joining keeps every message contiguous.
SendQueue::Item SendQueue::takeQueued(SocketState& state)
{
    Item item = std::move(state.queue.front());
    state.queue.pop_front();
    state.queuedBytes -= sizeOf(item);
    if (std::holds_alternative<QByteArray>(item))
        return item;
    // Measured first, so the joined text is allocated once. Only items of the same kind join.
    const size_t kind = item.index();
    qsizetype joined = sizeOf(item);
    size_t count = 0;
    for (const Item& next : state.queue) {
        if (next.index() != kind || joined + sizeOf(next) > JoinBytes)
            break;
        joined += sizeOf(next);
        ++count;
    }
    if (count == 0)
        return item;
    auto join = [&](auto whole, auto part) {
        whole.reserve(joined);
        whole += *part(item);
        for (; count > 0; --count) {
            whole += *part(state.queue.front());
            state.queuedBytes -= sizeOf(state.queue.front());
            state.queue.pop_front();
        }
        return whole;
    };
    if (kind == 0)
        return join(QString(), [](Item& i) { return std::get_if<QString>(&i); });
    return WireText{join(QByteArray(), [](Item& i) { return &std::get_if<WireText>(&i)->bytes; })};
}

bool SendQueue::gather(WireletControl& socket)
{
    SocketState& mine = stateOf(socket);
    if (mine.gathering)
        return false;
    if (!m_watchingLoop) {
        // Every pass of the event loop, nested or not, starts with one of these two.
        if (auto* loop = QAbstractEventDispatcher::instance(thread())) {
            connect(loop, &QAbstractEventDispatcher::aboutToBlock, this, &SendQueue::releaseAll);
            connect(loop, &QAbstractEventDispatcher::awake, this, &SendQueue::releaseAll);
            m_watchingLoop = true;
        }
    }
    mine.gathering = true;
    m_gathering.append(Gathering{&socket, &socket});
    return true;
}

void SendQueue::release(WireletControl& socket)
{
    const auto it = m_states.find(&socket);
    if (it == m_states.end() || !it->gathering)
        return;
    it->gathering = false;
    m_gathering.removeIf([&socket](const Gathering& g) { return g.key == &socket; });
    if (it->connection != socket.connection()) {
        stateOf(socket); // gathered for a connection that is over: dropped
        return;
    }
    if (it->busy || it->queue.empty())
        return; // a send in progress takes the rest in turn
    Item first = takeQueued(*it);
    sendInTurn(socket, std::move(first));
}

void SendQueue::releaseAll()
{
    // Sending may run the loop again, which comes back here: take the list first.
    const QList<Gathering> sockets = std::exchange(m_gathering, {});
    for (const Gathering& g : sockets) {
        if (g.socket)
            release(*g.socket);
        else
            m_states.remove(g.key); // gone: a new socket at its address starts afresh
    }
}

void SendQueue::sendInTurn(WireletControl& socket, Item item)
{
    SocketState& mine = stateOf(socket);
    if (mine.busy || mine.gathering) {
        if (mine.queuedBytes + sizeOf(item) > MaxQueuedBytes) {
            mine.queue.clear();
            mine.queuedBytes = 0;
            m_log.LogMessage(
                QStringLiteral("Too much waiting to be sent on %1; the call is reset").arg(socket.name()));
            emit failed();
            return;
        }
        mine.queuedBytes += sizeOf(item);
        auto* wire = std::get_if<WireText>(&item);
        if (QByteArray* tail = wire ? joinableTail(mine, wire->bytes.size()) : nullptr) {
            tail->append(wire->bytes);
        } else {
            if (wire && mine.gathering && !mine.spare.isNull()) {
                // Replies that follow join this one where it lies.
                QByteArray room = std::exchange(mine.spare, QByteArray());
                room.append(wire->bytes);
                wire->bytes = std::move(room);
            }
            mine.queue.push_back(std::move(item));
        }
        if (mine.busy || mine.queuedBytes < GatherBytes)
            return;
        // A run of requests makes replies faster than it ends: send what was gathered so far.
        item = takeQueued(mine);
    }
    sendFrom(socket, mine, std::move(item));
}

QByteArray* SendQueue::joinableTail(SocketState& mine, qsizetype size)
{
    if (mine.queue.empty())
        return nullptr;
    auto* last = std::get_if<WireText>(&mine.queue.back());
    if (!last || last->bytes.size() + size > JoinBytes)
        return nullptr;
    if (last->bytes.capacity() < JoinBytes)
        last->bytes.reserve(JoinBytes);
    return &last->bytes;
}

// A joined buffer that went out whole is kept, emptied, for the replies gathered next.
void SendQueue::keepSpare(SocketState& state, Item& sent)
{
    auto* wire = std::get_if<WireText>(&sent);
    if (!wire || !wire->bytes.isDetached() || wire->bytes.capacity() < JoinBytes)
        return;
    wire->bytes.resize(0);
    state.spare = std::move(wire->bytes);
}

void SendQueue::sendFrom(WireletControl& socket, SocketState& mine, Item item)
{
    const WireletControl* key = &socket;
    mine.busy = true;
    const quint64 connection = socket.connection();
    QPointer<WireletControl> guard(&socket);
    QPointer<SendQueue> alive(this);
    Item current = std::move(item);
    for (;;) {
        Outcome outcome = Outcome::Sent;
        // SendText counts refusals over the whole text and shows the blocking status;
        // SendBuffer starts its count afresh after progress and shows none.
        if (auto* text = std::get_if<QString>(&current))
            outcome = sendNow(socket, *text, SendRetry::Count::WholeSend, true, connection);
        else if (auto* wire = std::get_if<WireText>(&current))
            outcome = sendNow(socket, wire->bytes, SendRetry::Count::WholeSend, true, connection);
        else
            outcome = sendNow(socket, std::get<QByteArray>(current), SendRetry::Count::SinceProgress, false,
                              connection);
        if (!alive)
            return; // the session ended inside the wait
        if (!guard) {
            m_states.remove(key); // a socket that is gone takes its entry with it
            return;
        }
        // The call ends while this send still holds the socket, so what the reset's handlers
        // send on it meanwhile queues behind and is dropped with the rest.
        if (outcome == Outcome::Failed) {
            emit failed();
            if (!alive)
                return;
            if (!guard) {
                m_states.remove(key);
                return;
            }
        }
        // A connection that is over leaves its state behind, to start afresh at the next use:
        // the next connection's sends never wait behind this one's.
        if (outcome != Outcome::Sent || socket.connection() != connection) {
            SocketState& now = stateOf(socket);
            if (now.connection == connection) {
                now = SocketState{};
                now.connection = connection;
            }
            return;
        }
        // The hash may have grown inside the sends: look the entry up again. It stays for the
        // next send on this socket.
        SocketState& now = m_states[key];
        if (now.spare.isNull())
            keepSpare(now, current);
        const bool done = now.queue.empty();
        if (!done)
            current = takeQueued(now);
        const bool resume = now.readsHeld && now.queuedBytes <= HoldReadsBytes / 2;
        if (resume)
            now.readsHeld = false;
        if (done)
            now.busy = false;
        if (resume) {
            emit readsResumed(&socket);
            if (!alive)
                return;
        }
        if (done)
            return;
    }
}

void SendQueue::SendText(WireletControl& socket, const QString& text)
{
    if (!text.isEmpty())
        sendInTurn(socket, text);
}

void SendQueue::SendWireText(WireletControl& socket, const QByteArray& wireText)
{
    if (!wireText.isEmpty())
        sendInTurn(socket, WireText{wireText});
}

void SendQueue::SendWireText(WireletControl& socket, std::initializer_list<QByteArrayView> parts)
{
    qsizetype size = 0;
    for (QByteArrayView part : parts)
        size += part.size();
    if (size == 0)
        return;
    SocketState& mine = stateOf(socket);
    QByteArray* tail = (mine.busy || mine.gathering) && mine.queuedBytes + size <= MaxQueuedBytes
                           ? joinableTail(mine, size)
                           : nullptr;
    if (!tail) {
        QByteArray whole;
        whole.reserve(size);
        for (QByteArrayView part : parts)
            whole.append(part);
        sendInTurn(socket, WireText{std::move(whole)});
        return;
    }
    for (QByteArrayView part : parts)
        tail->append(part);
    mine.queuedBytes += size;
    if (!mine.busy && mine.queuedBytes >= GatherBytes)
        sendFrom(socket, mine, takeQueued(mine));
}

void SendQueue::SendBuffer(WireletControl& socket, const QByteArray& bytes, int count)
{
    if (count > 0 && !bytes.isEmpty())
        sendInTurn(socket, bytes.left(count));
}
