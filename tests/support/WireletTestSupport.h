// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers for driving Wirelet controls on loopback: an event recorder with per-event hooks and
// control creation by factory; the raw peer that writes and checks bytes itself is the tests'
// shared RawPeer.
#pragma once

#include <DrainEvents.h>
#include <RawPeer.h>
#include <wirelet/wirelet.h>

#include <QByteArray>
#include <QString>

#include <functional>
#include <map>
#include <vector>

namespace wirelet::test {

// Records every event; a hook set for an event runs inside the event, as a host handler would.
class Probe final : public EventSink {
public:
    struct Event {
        int32_t id;
        std::vector<Variant> args;
    };
    void OnEvent(int32_t eventId, std::span<const Variant> args) override;
    int count(int32_t eventId) const;
    const Event* last(int32_t eventId) const;
    void clear() { events.clear(); }

    std::vector<Event> events;
    std::map<int32_t, std::function<void(const Event&)>> hooks;
    // Off: hooks still run, but events are not kept (a benchmark's millions of them).
    bool keep = true;
};

// A control from the module's factory (the copy linked into the test), advised to a probe.
struct Ctrl {
    Ctrl();
    ~Ctrl();
    Ctrl(const Ctrl&) = delete;
    Ctrl& operator=(const Ctrl&) = delete;

    Variant call(int32_t dispId, std::initializer_list<Variant> args = {});
    bool Connect(int port, const QString& address = QStringLiteral("127.0.0.1"));
    bool Listen(int port) { return call(DISPID_Listen, {Variant(int32_t(port))}).toBool(); }
    bool Accept() { return call(DISPID_Accept).toBool(); }
    int Send(const Variant& buffer, int length)
    {
        return call(DISPID_Send, {buffer, Variant(int32_t(length))}).toInt();
    }
    Variant Receive(int16_t type) { return call(DISPID_Receive, {Variant(type)}); }
    bool IsConnected() { return call(DISPID_IsConnected).toBool(); }
    bool IsListening() { return call(DISPID_IsListening).toBool(); }
    void Blocking(bool on) { call(DISPID_Blocking, {Variant(on)}); }
    void CloseSocket() { call(DISPID_CloseSocket); }
    // Releases the control now (a hook may do this from inside an event).
    void release();

    Control* control = nullptr;
    Probe probe;
};

// Records the module's message boxes instead of showing them.
class BoxRecorder final : public MessageBoxHandler {
public:
    struct Box {
        QString text, title;
        Icon icon;
    };
    void ShowMessageBox(const QString& text, const QString& title, Icon icon) override
    {
        boxes.push_back({text, title, icon});
    }
    std::vector<Box> boxes;
};

} // namespace wirelet::test
