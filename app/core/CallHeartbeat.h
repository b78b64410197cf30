// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringView>
#include <QTimer>

#include <functional>

// Watches the peer of a call that is up. A stopped peer process leaves its kernel answering
// every packet, so keepalive never ends such a call. Every peer answers the delay probe
// ("Delay" n comes back as "TimeReturn" n), so once nothing has arrived for a while one probe
// goes out, and a peer that has said nothing at all for the limit is taken as gone. The probe
// carries a word where a delay measurement carries its tick count, so its answer is never
// taken for one; nothing goes out while the peer keeps talking.
class CallHeartbeat : public QObject {
    Q_OBJECT
public:
    // A peer that vanished is found by keepalive within about 35 s, before the first probe,
    // whose unanswered data would put that off to the user time-out.
    static constexpr int ProbeAfter = 40000;   // ms without a word from the peer before a probe
    static constexpr int SilenceLimit = 60000; // ms without a word that end the call
    static constexpr QStringView Argument = u"Heartbeat";

    // send sends one control body; gone ends the call as the peer's reset would.
    CallHeartbeat(std::function<void(const QString&)> send, std::function<void()> gone);

    // Watches from now on, as if the peer had just spoken.
    void start();
    void stop();
    bool isRunning() const { return m_running; }
    int silenceLimit() const { return m_limit; }
    // Something arrived from the peer.
    void heard()
    {
        m_quiet.restart();
        m_probed = false;
    }
    // Tests shorten the times; the program keeps the defaults.
    void setIntervals(int probeAfterMs, int silenceLimitMs);

    // Whether the argument of a "Delay" or "TimeReturn" is a heartbeat's, not a measurement's.
    static bool isHeartbeat(QStringView argument) { return argument == Argument; }

private:
    void check();

    std::function<void(const QString&)> m_send;
    std::function<void()> m_gone;
    QTimer m_timer;
    QElapsedTimer m_quiet;
    int m_probeAfter = ProbeAfter;
    int m_limit = SilenceLimit;
    bool m_running = false;
    bool m_probed = false;
};
