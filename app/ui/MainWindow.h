// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CallView.h"
#include "Sockets.h"

#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <memory>

class AboutWindow;
class CallTray;
class Dialogs;
class Notifier;
class SystemMessagesWindow;
class CallSession;
class ProgramState;
class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QToolButton;
class ServiceWindows;
class SettingsDialog;
class SettingsStore;
class SystemMessages;
class WireletControl;

// The main window: lays out the controls of the call, runs the start-up and shut-down sequences
// and the server toggle, and implements CallView for the call logic. The call session (sockets,
// state, call logic, services) is built beside it and handed over by start(). Of the platform it
// uses the settings, the dialogs (for the Settings dialog) and the System Messages, which it
// logs to and shows.
class MainWindow : public QMainWindow, public CallView {
    Q_OBJECT
public:
    MainWindow(SettingsStore& settings, Dialogs& dialogs, SystemMessages& messages,
               QWidget* parent = nullptr);
    ~MainWindow() override;

    // Takes the session this window shows (it outlives neither), wires the buttons to its call
    // logic and runs the start-up sequence.
    void start(CallSession& session);
    CallSession& session() const { return *m_session; }
    const Sockets& sockets() const;

    // How the Settings dialog and the IRC directory are opened and closed: the window sets its
    // own, tests may replace them; unset, their menu items do nothing.
    std::function<void()> openSettingsDialog; // modal
    std::function<void()> closeSettingsDialog;
    std::function<void()> openIrcDirectory;

    // Toolbar keys and menu items.
    void ServerToggle();
    void SoundToggle();
    void ToggleItemHelp();
    void OpenSystemMessages();
    void OpenAnsweringMachine();
    void ShowAbout();
    // Item help of one main-window control; leaves item-help mode.
    void ShowItemHelp(QWidget* control);
    // The System Messages window, loaded on first use (hidden until opened).
    SystemMessagesWindow* systemMessagesWindow(bool load = true);
    // Empties the host box and fills it again from the address book (the Settings dialog's
    // Close1). During a call the box keeps the call's host as its text.
    void RefillHostName();

    // CallView
    QString hostNameText() const override;
    void setHostNameText(const QString& text) override;
    QString ipAddressText() const override;
    void setIPAddressText(const QString& text) override;
    void setRemoteIdentity(const QString& name, const QString& email) override;
    QString remoteNameText() const override;
    QString remoteEmailText() const override;
    void focusHostName() override;
    void setActionButtonHangUp(bool hangUp) override;
    void setActionButtonHelpContext(int context) override;
    void setControlEnabled(Control control, bool enabled) override;
    bool isControlEnabled(Control control) const override;
    bool serverOptionTicked() const override;
    bool soundStatusTicked() const override;
    void setQualityTicks(bool normal, bool high) override;
    void setNSoundEnabled(bool enabled) override;
    void setHSoundEnabled(bool enabled) override;
    void repaintStatusBar() override;
    void restoreDefaultCursor() override;
    void showItemHelp(Control control) override;
    void playSoundAsync(const QString& fileName) override;
    void attention(const QString& text) override;
    void setSecurityText(const QString& text) override;

    // Ends the program as File > Exit does, also where closing would hide into the tray.
    void quit();
    // The status bar's text, and whether ActionButton hangs up now (for the tray icon).
    QString statusText() const;
    bool actionButtonHangsUp() const;
    // The tray icon, where the desktop has a system tray (null until the event loop runs).
    CallTray* tray() const { return m_tray.get(); }

    // Where attention notifications go (a desktop notifier unless a test puts in its own).
    void setNotifier(std::unique_ptr<Notifier> notifier);

signals:
    // A click outside item-help mode on ActionButton or one of the five service buttons. The
    // call core acts on it: places or ends the call, requests the service.
    void controlClicked(CallView::Control control);
    // The shut-down sequence has run: the program ends now.
    void programEnded();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ProgramState& state() const;
    void buildMenus();
    void buildToolbar();
    void buildFrames();
    void Form_Load();
    void Form_Unload();
    void OpenSettings();
    void updateActionButton();
    QWidget* widgetFor(Control control) const;
    // Runs a click: item help in item-help mode, else action.
    void click(QWidget* control, const std::function<void()>& action);

    SettingsStore& m_settings;
    Dialogs& m_dialogs;
    SystemMessages& m_messages;
    CallSession* m_session = nullptr;
    ServiceWindows* m_windows = nullptr; // the session's, for the menus and the shut-down
    QPointer<SystemMessagesWindow> m_report;
    QPointer<SettingsDialog> m_settingsDialog; // while it is open

    // Host
    QLineEdit* m_myHost = nullptr;
    QLineEdit* m_myHostIP = nullptr;
    QLineEdit* m_externalIP = nullptr;
    // Service Commands
    QToolButton* m_chat = nullptr;
    QToolButton* m_aMachine = nullptr;
    QToolButton* m_talkBut = nullptr;
    QToolButton* m_delay = nullptr;
    QToolButton* m_scribbleBut = nullptr;
    // Remote Host
    QComboBox* m_hostName = nullptr;
    QLineEdit* m_ipAddress = nullptr;
    QLineEdit* m_rmHostName = nullptr;
    QLineEdit* m_email = nullptr;
    QToolButton* m_myIRC = nullptr;
    // Commands
    QToolButton* m_actionButton = nullptr;
    QToolButton* m_cancelButton = nullptr;
    // Menus and toolbar
    QAction* m_setup = nullptr;
    QAction* m_serverOption = nullptr;
    QAction* m_soundStatus = nullptr;
    QAction* m_hSound = nullptr;
    QAction* m_nSound = nullptr;
    QAction* m_tbSound = nullptr;
    QAction* m_tbServer = nullptr;
    QLabel* m_statusPanel = nullptr;
    QLabel* m_securityPanel = nullptr; // the call's encryption and its code
    QAction* m_markVerified = nullptr;
    bool m_closing = false;
    bool m_quitting = false;
    std::unique_ptr<Notifier> m_notifier;
    std::unique_ptr<CallTray> m_tray;
};
