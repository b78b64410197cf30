// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "DelayProbe.h"

#include <QMainWindow>
#include <QTimer>

#include <functional>

class Dialogs;
class QAction;
class TickClock;
class QListWidget;

// The round-trip monitor "Delay". One instance lives for the whole run: closing it stops the
// probes and hides it, opening it again loads it afresh (5 seconds, empty list, ready to probe).
class DelayWindow : public QMainWindow {
    Q_OBJECT
public:
    // sendCommand sends one control message with the filler; showHelpTopic opens a help topic.
    // Its boxes go through dialogs; the probes are timed on clock.
    DelayWindow(Dialogs& dialogs, TickClock& clock, std::function<void(const QString&)> sendCommand,
                std::function<void(const QString&)> showHelpTopic, QWidget* parent = nullptr);
    ~DelayWindow() override;

    // Loads the window when it is closed and shows it.
    void open();
    bool isLoaded() const { return m_loaded; }

    // Completion for a received "TimeReturn" + argument. Dropped while the window is closed:
    // a late reply reopens nothing.
    void TimeReturn(const QString& argument);
    // The call ended: no more probes, and the list says why. The next open() starts afresh.
    void callEnded();
    bool hasCallEnded() const { return m_callEnded; }

    bool DelayReady() const { return m_probe.DelayReady; }
    // The probe interval as typed, in seconds.
    QString delaySeconds() const { return m_delaySeconds; }

    static constexpr int DefaultIntervalMs = 5000;

    QListWidget* delayList() const { return m_list; }
    QAction* closeAction() const { return m_close; }
    QAction* timeIntervalAction() const { return m_timeInterval; }
    QAction* helpAction() const { return m_help; }
    // The probe timer; tests shorten its interval.
    QTimer& probeTimer() { return m_probeTimer; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void load();
    void Timer1_Timer();
    void TM_Click();

    std::function<void(const QString&)> m_sendCommand;
    std::function<void(const QString&)> m_showHelpTopic;
    Dialogs& m_dialogs;
    TickClock& m_clock;
    DelayProbe m_probe;
    bool m_loaded = false;
    bool m_callEnded = false;
    QString m_delaySeconds;
    QListWidget* m_list = nullptr;
    QTimer m_probeTimer;
    QAction* m_close = nullptr;
    QAction* m_timeInterval = nullptr;
    QAction* m_help = nullptr;
};
