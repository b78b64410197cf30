// SPDX-License-Identifier: GPL-3.0-or-later
#include "FakeControl.h"

#include <array>

using wirelet::Variant;

// Stands in for a socket control in tests: calls arrive by dispatch id, are counted or recorded,
// and are answered from plain fields instead of a network. Events go the other way, from the raise
// functions to the sink. Received text is queued first and then announced, and the handler fetches
// it through Invoke.
wirelet::HResult FakeControl::Invoke(int32_t dispId, std::span<const Variant> args, Variant* result)
{
    // An argument the caller left out reads as an empty Variant instead of running past the span.
    auto arg = [&](size_t i) { return i < args.size() ? args[i] : Variant(); };
    Variant r;
    switch (dispId) {
    case wirelet::DISPID_Connect:
        // Connecting only records the host and port; the connected flag stays as it was.
        connects.append({arg(0).toText(), arg(1).toInt()});
        r = Variant(true);
        break;
    case wirelet::DISPID_IsConnected:
        r = Variant(connected);
        break;
    case wirelet::DISPID_IsListening:
        r = Variant(listening);
        break;
    case wirelet::DISPID_CloseSocket:
        ++closes;
        connected = listening = false;
        break;
    case wirelet::DISPID_Listen:
        listens.append(arg(0).toInt());
        listening = true;
        r = Variant(true);
        break;
    case wirelet::DISPID_Accept:
        ++accepts;
        connected = true;
        listening = false;
        r = Variant(false);
        break;
    case wirelet::DISPID_SetStreamOption:
        ++streamOptions;
        r = Variant(true);
        break;
    case wirelet::DISPID_GetSendBuffer:
        r = Variant(int32_t(sendBuffer));
        break;
    case wirelet::DISPID_GetReceiveBuffer:
        r = Variant(int32_t(receiveBuffer));
        break;
    case wirelet::DISPID_SetSendBuffer:
        sendBuffer = arg(0).toInt();
        r = Variant(true);
        break;
    case wirelet::DISPID_SetReceiveBuffer:
        receiveBuffer = arg(0).toInt();
        r = Variant(true);
        break;
    case wirelet::DISPID_RemoteName:
        r = Variant(remoteName);
        break;
    case wirelet::DISPID_RemoteAddress:
        r = Variant(remoteAddress);
        break;
    case wirelet::DISPID_Send: {
        ++sendCalls;
        // The hook is cleared before it runs, so a send made inside it does not run it again.
        // Bytes from such a nested send land in sent ahead of the outer ones.
        if (duringSend) {
            auto once = std::move(duringSend);
            duringSend = nullptr;
            once();
        }
        const Variant& buffer = arg(0);
        const QByteArray bytes =
            buffer.type() == Variant::Type::Text ? buffer.toText().toLatin1() : buffer.toBytes();
        const int length = std::min<int>(arg(1).toInt(), int(bytes.size()));
        // The policy decides how much is taken. With 10 bytes offered, 4 takes the first four and
        // returns 4, a negative value records nothing and returns -1, and 0 or more than 10 takes
        // everything.
        int take = sendPolicy ? sendPolicy(length) : 0;
        if (take < 0) {
            r = Variant(int32_t(-1));
            break;
        }
        if (take == 0 || take > length)
            take = length;
        sent += bytes.left(take);
        r = Variant(int32_t(take));
        break;
    }
    case wirelet::DISPID_Receive:
        // Each call hands out one queued text, oldest first, and an empty string once the queue is
        // empty.
        r = Variant(incoming.isEmpty() ? QString() : incoming.takeFirst());
        break;
    default:
        break;
    }
    if (result)
        *result = r;
    return wirelet::S_OK;
}

void FakeControl::raise(wirelet::EventId event)
{
    if (!m_sink)
        return;
    // The receive event carries two arguments; the others raised here carry none.
    if (event == wirelet::EVENTID_OnReceive) {
        const std::array<Variant, 2> args{Variant(int32_t(10)), Variant(false)};
        m_sink->OnEvent(event, args);
    } else {
        m_sink->OnEvent(event, {});
    }
}

void FakeControl::raiseError(int code)
{
    if (!m_sink)
        return;
    const std::array<Variant, 2> args{Variant(int32_t(code)), Variant(QStringLiteral("Error: "))};
    m_sink->OnEvent(wirelet::EVENTID_OnError, args);
}

void FakeControl::deliver(const QString& text)
{
    // Queue before raising, since the handler may call Receive from inside the event.
    incoming.append(text);
    raise(wirelet::EVENTID_OnReceive);
}
