// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PortGateway.h"

#include <QObject>
#include <QThread>
#include <QTimer>

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class ExternalAddress;
class LogSink;

// Asks the router to forward the program's five ports to this machine while it is in server
// mode, renews the lease before it ends and removes the forwarding again. The router is asked on
// a thread of the mapper's own, in the order the requests were made; answers come back as queued
// calls, so the event thread never waits for the router. A router that does not answer within
// the answer limit is reported and given up on. What happened goes to System Messages.
class PortMapper : public QObject {
    Q_OBJECT
public:
    // The call, chat, leave-a-message, voice and whiteboard ports, in the order users read them.
    static constexpr std::array<std::uint16_t, 5> Ports = {6001, 5999, 6000, 6002, 6003};
    static constexpr int LeaseSeconds = 3600;
    static constexpr int AnswerLimitMs = 20000;
    static constexpr int RetryMs = 60000; // after a renewal the router refused

    enum class State { Off, Opening, Mapped, Closing, Failed };
    Q_ENUM(State)

    // The gateway is used on the mapper's thread only from now on.
    PortMapper(std::unique_ptr<PortGateway> gateway, LogSink& log, ExternalAddress& external,
               QObject* parent = nullptr);
    // Ends the thread once the router call in progress, if any, has returned (each is bounded by
    // its gateway's time limit). Forwardings still held stay until their lease ends: call stop()
    // and wait for stopped() first.
    ~PortMapper() override;
    PortMapper(const PortMapper&) = delete;
    PortMapper& operator=(const PortMapper&) = delete;

    // Server mode on: find the router and forward the ports.
    void start();
    // Server mode off or the program ends: remove what is forwarded; stopped() follows.
    void stop();
    State state() const { return m_state; }

    // When a lease of leaseSeconds is renewed (ms from its grant); -1 for one that never ends.
    static int renewDelayMs(int leaseSeconds);

    // Tests shorten the times; the program keeps the defaults.
    void setTimes(int leaseSeconds, int answerLimitMs, int retryMs);
    // Running while a renewal is due.
    const QTimer& renewTimer() const { return m_renew; }

    // What the mapping thread reports back after each request.
    struct Report {
        enum class Kind { Open, Renew, Close } kind = Kind::Open;
        PortGateway::Found found;         // the router, when it was looked for
        std::vector<std::uint16_t> ports; // forwarded now (Open, Renew) or removed (Close)
        std::vector<std::pair<std::uint16_t, QString>> refused; // port and why
        int leaseSeconds = 0;                                   // the shortest lease granted; 0: none ends
    };

signals:
    void stateChanged(PortMapper::State state);
    // stop() is done: nothing is forwarded any more, or the router did not answer in time.
    void stopped();

private:
    class Worker;

    void post(Report::Kind kind);
    void finished(const Report& report);
    void opened(const Report& report);
    void renewed(const Report& report);
    void closed(const Report& report);
    void answerLate();
    void setState(State state);
    void scheduleRenewal(int leaseSeconds);

    LogSink& m_log;
    ExternalAddress& m_external;
    QThread m_thread;
    std::unique_ptr<Worker> m_worker; // lives on m_thread
    State m_state = State::Off;
    bool m_restart = false; // start() came while closing
    bool m_renewFailureLogged = false;
    QTimer m_renew;
    QTimer m_answerLimit;
    int m_leaseSeconds = LeaseSeconds;
    int m_answerLimitMs = AnswerLimitMs;
    int m_retryMs = RetryMs;
};
