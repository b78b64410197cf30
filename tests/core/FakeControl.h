// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <wirelet/wirelet.h>

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>

// A socket control that moves no bytes: it records what the program asks of it and raises the
// events a test tells it to, so the call logic can be driven without a network.
class FakeControl : public wirelet::Control {
public:
    // What was sent, each Send call's accepted bytes appended as Latin-1.
    QByteArray sent;
    int sendCalls = 0;
    // How much each Send takes: -1 refuses, 0 or more takes at most that many (0 = everything).
    std::function<int(int length)> sendPolicy;
    // Runs inside a Send before it answers (a nested handler, for instance).
    std::function<void()> duringSend;

    QStringList incoming; // texts handed out by Receive(0), oldest first
    QList<QPair<QString, int>> connects;
    QList<int> listens;
    int closes = 0;
    int accepts = 0;
    int streamOptions = 0;
    // The buffer sizes the getters report: what the kernel gives, until the program sets them.
    int sendBuffer = 0;
    int receiveBuffer = 0;
    bool connected = false;
    bool listening = false;
    QString remoteName = QStringLiteral("peer.example");
    QString remoteAddress = QStringLiteral("127.0.0.2");

    wirelet::HResult Invoke(int32_t dispId, std::span<const wirelet::Variant> args,
                            wirelet::Variant* result) override;
    void Advise(wirelet::EventSink* sink) override { m_sink = sink; }
    uint32_t AddRef() override { return ++m_refs; }
    uint32_t Release() override { return --m_refs; } // owned by the test, never deleted here

    void raise(wirelet::EventId event);
    // Raises OnError with this code, as a failed notice does.
    void raiseError(int code);
    // Queues text and raises OnReceive.
    void deliver(const QString& text);

private:
    wirelet::EventSink* m_sink = nullptr;
    uint32_t m_refs = 1;
};
