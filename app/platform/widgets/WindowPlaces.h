// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ProcessLock.h"

#include <QObject>

#include <memory>

class QWidget;
class SettingsStore;

// Where each window of the program was: kept per profile in the section [Windows] of its
// settings (key: the window's object name, value: "x,y,width,height" in screen pixels), and the
// window opens there again. A copy started while another copy runs opens the windows it has no
// place for offset by one step per copy before it; a copy whose profile is already in use opens
// every window offset from its place and leaves the places to the first copy. Watches the
// application's events once installed on it (installEventFilter); main makes one.
class WindowPlaces : public QObject {
    Q_OBJECT
public:
    // lockFolder holds the lock files that tell copies apart (one machine, one user).
    WindowPlaces(SettingsStore& settings, const QString& lockFolder, QObject* parent = nullptr);
    ~WindowPlaces() override;

    // Keeps the place of every window on screen now (the program ends without closing them).
    void keepAll();
    // How many steps this copy's windows are offset, and whether it keeps their places.
    int cascade() const { return m_cascade; }
    bool keepsPlaces() const { return m_keeps; }

    static constexpr int Step = 40; // pixels right and down per copy

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place(QWidget& window);
    void keep(const QWidget& window);

    SettingsStore& m_settings;
    ProcessLock m_profileLock;
    std::unique_ptr<ProcessLock> m_copyLock;
    int m_cascade = 0;
    bool m_keeps = true;
};
