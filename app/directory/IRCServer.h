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
class IRCServer : public QMainWindow, private IrcClientHost {
    Q_OBJECT
public:
    // view receives a transferred address; mainWindow (may be null) takes the focus then.
    IRCServer(CallView& view, SettingsStore& store, Dialogs& dialogs, LogSink& log,
              QWidget* mainWindow = nullptr);
    ~IRCServer() override;

    IrcClient& client() { return m_client; }
    WireletControl* socket() const { return m_sockServer.get(); }

    // Buttons, for tests and the window's own wiring.
    void Transfer_Click();

    QComboBox* Host = nullptr;
    QTreeView* ListView1 = nullptr;
    QPlainTextEdit* IRCMsg = nullptr;
    QToolButton* Connect = nullptr;
    QToolButton* Refresh1 = nullptr;
    QToolButton* Transfer = nullptr;
    QToolButton* Help = nullptr;
    QToolButton* CancelButton = nullptr;
    QLabel* StatusBar1 = nullptr;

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
    IrcClient m_client;
    // SockServer announced data while the client still had lines to handle: read once it has.
    bool m_readDeferred = false;
    // Last, so it goes first: no event of it reaches a half-destroyed window.
    std::unique_ptr<WireletControl> m_sockServer;
};
