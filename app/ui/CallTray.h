// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

class MainWindow;
class QAction;
class QMenu;
class QSystemTrayIcon;
class SettingsStore;

// The program's icon in the desktop's system tray (StatusNotifierItem over D-Bus where the
// desktop has a watcher, else the X11 tray): shows the call state, flashes when a caller knocks
// or a message is left until the user looks, and its menu opens the main window, answers with
// Talk or Chat (the main window's own buttons), hangs up, switches server mode and quits. With
// "TrayClose" on in [Startup] and server mode on, closing the main window only hides it.
class CallTray : public QObject {
    Q_OBJECT
public:
    static constexpr int FlashIntervalMs = 500;
    static constexpr int FlashForMs = 60000; // then it keeps the attention icon, still

    CallTray(MainWindow& form, SettingsStore& settings);
    ~CallTray() override;

    // Something asks for the user: the icon flashes and its tooltip says what.
    void flash(const QString& text);
    bool flashing() const { return !m_attention.isEmpty(); }
    // Whether closing the main window should hide it into the tray instead of ending.
    bool hidesOnClose() const;
    // Shows the call state anew (after the event that changed it has run).
    void stateChanged();
    QSystemTrayIcon& icon() const { return *m_icon; }

private:
    void update();
    void toggleFlash();
    void acknowledge();
    void openMainWindow();
    void press(const char* button);

    MainWindow& m_form;
    SettingsStore& m_settings;
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QSystemTrayIcon> m_icon;
    QAction* m_open = nullptr;
    QAction* m_talk = nullptr;
    QAction* m_chat = nullptr;
    QAction* m_hangUp = nullptr;
    QAction* m_server = nullptr;
    QAction* m_quit = nullptr;
    QString m_attention; // what the flashing is about, empty when none
    QTimer m_flash;
    QTimer m_flashEnd;
    bool m_flashOn = false;
    bool m_updatePending = false;
};
