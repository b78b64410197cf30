// SPDX-License-Identifier: GPL-3.0-or-later
#include "ThrottledPanel.h"

// Hands texts to the panel callback, spaced by one clock and one single-shot timer. progress()
// shows its text or parks the newest one for the timer. show() and begin() restart the clock and
// drop whatever is parked.
ThrottledPanel::ThrottledPanel(Panel panel, QObject* parent) : QObject(parent), m_panel(std::move(panel))
{
    m_later.setSingleShot(true);
    connect(&m_later, &QTimer::timeout, this, &ThrottledPanel::showPending);
}

void ThrottledPanel::progress(const QString& text)
{
    if (!m_shown.isValid() || m_shown.elapsed() >= IntervalMs) {
        show(text);
        return;
    }
    m_pending = text;
    m_waiting = true;
    // A running timer keeps its deadline: 15 ms after the last showing it is set to 25 ms, and
    // later texts only replace the parked one.
    if (!m_later.isActive())
        m_later.start(int(std::max<qint64>(1, IntervalMs - m_shown.elapsed())));
}

void ThrottledPanel::show(const QString& text)
{
    m_waiting = false;
    m_pending.clear();
    m_later.stop();
    m_shown.start();
    if (m_panel)
        m_panel(text);
}

void ThrottledPanel::begin()
{
    m_waiting = false;
    m_pending.clear();
    m_later.stop();
    m_shown.start();
}

void ThrottledPanel::showPending()
{
    // A copy: show() clears what it is handed by reference.
    if (m_waiting)
        show(QString(m_pending));
}
