// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

// Works through a backlog a slice at a time: at most StepsPerPass steps, then the rest on a
// later pass of the event loop, so that whatever else is waiting (a caller on the control port,
// a delay probe) runs between slices, however much one peer sent. A step does one unit of work
// and says whether there may be more. run() while a slice is running (a step that pumps events
// reached it) does nothing: the running slice goes on with whatever was added.
class BacklogSlicer : public QObject {
    Q_OBJECT
public:
    BacklogSlicer(int stepsPerPass, std::function<bool()> step, QObject* parent = nullptr);

    // Runs a slice now, and schedules the next when steps remain.
    void run();
    // Drops the scheduled slice; the running one (if any) stops after its current step.
    void cancel();
    // A slice is scheduled or running.
    bool busy() const { return m_running || m_next.isActive(); }
    int stepsPerPass() const { return m_stepsPerPass; }

signals:
    // A slice ended; drained: its last step found nothing left (or it was cancelled).
    void sliceEnded(bool drained);

private:
    int m_stepsPerPass;
    std::function<bool()> m_step;
    QTimer m_next;
    bool m_running = false;
    bool m_cancelled = false;
};
