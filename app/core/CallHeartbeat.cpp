// SPDX-License-Identifier: GPL-3.0-or-later
#include "CallHeartbeat.h"

#include <QPointer>

#include <algorithm>

CallHeartbeat::CallHeartbeat(std::function<void(const QString&)> send, std::function<void()> gone)
    : m_send(std::move(send)), m_gone(std::move(gone))
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &CallHeartbeat::check);
}

void CallHeartbeat::start()
{
    m_running = true;
    heard();
    m_timer.start(m_probeAfter);
}

void CallHeartbeat::stop()
{
    m_running = false;
    m_timer.stop();
}

void CallHeartbeat::setIntervals(int probeAfterMs, int silenceLimitMs)
{
    m_probeAfter = std::max(1, probeAfterMs);
    m_limit = std::max(m_probeAfter, silenceLimitMs);
}

// Arrivals only note the time; the timer, armed for the next point that matters, looks at it
// when it fires, so a busy call costs no timer work per arrival.
void CallHeartbeat::check()
{
    if (!m_running)
        return;
    if (m_quiet.elapsed() >= m_limit) {
        stop();
        m_gone();
        return;
    }
    if (m_quiet.elapsed() >= m_probeAfter && !m_probed) {
        m_probed = true;
        QPointer<CallHeartbeat> alive(this);
        m_send(QStringLiteral("Delay") + Argument.toString()); // may wait, and the call may end meanwhile
        if (!alive || !m_running)
            return;
    }
    const qint64 quiet = m_quiet.elapsed();
    const qint64 next = quiet < m_probeAfter ? m_probeAfter - quiet : m_limit - quiet;
    m_timer.start(int(std::clamp<qint64>(next, 1, m_limit)));
}
