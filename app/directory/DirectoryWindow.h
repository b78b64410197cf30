// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "IrcClient.h"

#include <QMainWindow>

#include <memory>

class CallView;
class Dialogs;
class LogSink;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QToolButton;
class QTreeView;
class SettingsStore;
class WireletControl;

// The directory window "Server": pick an IRC server, connect, see who is on the channel and
// hand a user's address to the main window. It lays out the controls, owns its socket control
// SockServer and wires both to the IrcClient, which holds the IRC logic. Everything in it is
// dropped when it closes (it deletes itself); closing it closes the connection without a PART.
class DirectoryWindow : public QMainWindow, private IrcClientHost {
    Q_OBJECT
public:
    // view receives a transferred address; mainWindow (may be null) takes the focus then.
    DirectoryWindow(CallView& view, SettingsStore& store, Dialogs& dialogs, LogSink& log,
                    QWidget* mainWindow = nullptr);
    ~DirectoryWindow() override;

    IrcClient& client() { return m_client; }
    WireletControl* socket() const { return m_sockServer.get(); }

    // Buttons, for tests and the window's own wiring.
    void Transfer_Click();

    // The controls the tests reach. The box holds the IRC server to log into, as host : port.
    QComboBox* serverBox() const { return m_serverBox; }
    // The users of the channel.
    QTreeView* userList() const { return m_userList; }
    // The lines of the IRC server.
    QPlainTextEdit* messageLog() const { return m_messageLog; }
    // Connects, or disconnects while connected.
    QToolButton* connectButton() const { return m_connect; }
    QToolButton* refreshButton() const { return m_refresh; }
    QToolButton* transferButton() const { return m_transfer; }
    QToolButton* helpButton() const { return m_help; }
    QToolButton* exitButton() const { return m_exit; }
    QLabel* statusPanel() const { return m_statusPanel; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void layoutControls();
    void wireSocket();
    void SockServer_OnReceive();

    // IrcClientHost
    QString serverEntry() const override;
    QString localHostName() override;
    QString userName() override;
    void connectSocket(const QString& host, int port) override;
    void lookUp(const QString& name, std::function<void(bool found, const QString& why)> done) override;
    void sendLine(const QString& line) override;
    void closeSocket() override;
    bool isActive() const override;
    QString logTime() const override;
    void showLog(const QString& text) override;
    void showConnection(bool connected, const QString& status) override;
    void systemMessage(const QString& text) override;
    void transmissionError() override;

    CallView& m_view;
    SettingsStore& m_store;
    Dialogs& m_dialogs;
    LogSink& m_log;
    QWidget* m_mainWindow;
    QComboBox* m_serverBox = nullptr;
    QTreeView* m_userList = nullptr;
    QPlainTextEdit* m_messageLog = nullptr;
    QToolButton* m_connect = nullptr;
    QToolButton* m_refresh = nullptr;
    QToolButton* m_transfer = nullptr;
    QToolButton* m_help = nullptr;
    QToolButton* m_exit = nullptr;
    QLabel* m_statusPanel = nullptr;
    IrcClient m_client;
    // SockServer announced data while the client still had lines to handle: read once it has.
    bool m_readDeferred = false;
    // Last, so it goes first: no event of it reaches a half-destroyed window.
    std::unique_ptr<WireletControl> m_sockServer;
};
