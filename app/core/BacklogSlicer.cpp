// SPDX-License-Identifier: GPL-3.0-or-later
#include "BacklogSlicer.h"

#include <QPointer>

// Runs a step repeatedly in bounded slices, re-arming a zero-interval timer until a step returns
// false or cancel() intervenes.
BacklogSlicer::BacklogSlicer(int stepsPerPass, std::function<bool()> step, QObject* parent)
    : QObject(parent), m_stepsPerPass(std::max(stepsPerPass, 1)), m_step(std::move(step))
{
    m_next.setSingleShot(true);
    m_next.setInterval(0);
    connect(&m_next, &QTimer::timeout, this, &BacklogSlicer::run);
}

void BacklogSlicer::run()
{
    if (m_running)
        return;
    m_next.stop();
    m_running = true;
    m_cancelled = false;
    // A step may end the owner, and this with it.
    const QPointer<BacklogSlicer> alive(this);
    bool more = true;
    for (int i = 0; i < m_stepsPerPass && more && !m_cancelled; ++i) {
        more = m_step();
        if (!alive)
            return;
    }
    // Cleared before the signal, so a slot calling run() starts a new slice instead of being
    // turned away.
    m_running = false;
    const bool drained = !more || m_cancelled;
    if (!drained)
        m_next.start();
    emit sliceEnded(drained);
}

void BacklogSlicer::cancel()
{
    m_next.stop();
    // Only a running slice needs the flag; cancelling an idle slicer emits no sliceEnded.
    if (m_running)
        m_cancelled = true;
}
