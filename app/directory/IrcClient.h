// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "IrcLineFramer.h"
#include "IrcMessageLog.h"
#include "IrcUserList.h"

#include <QObject>
#include <QTimer>

// What the IRC client needs of the directory window around it: the server entry, who we are,
// the socket, and the few things it shows. Implemented by the window, and by plain fields in
// tests. Every call is made on the GUI thread.
class IrcClientHost {
public:
    virtual ~IrcClientHost() = default;

    // The server entry as picked or typed ("host : port").
    virtual QString serverEntry() const = 0;
    // The local host name and IP address as the main window shows them, and the user name.
    virtual QString localHostName() = 0;
    virtual QString localAddress() = 0;
    virtual QString userName() = 0;

    virtual void connectSocket(const QString& host, int port) = 0;
    // One Send of one line, CR LF included, one byte per character.
    virtual void sendLine(const QString& line) = 0;
    virtual void closeSocket() = 0;

    // The window is the active window: only then are lines logged.
    virtual bool isActive() const = 0;
    // The current time as the log shows it.
    virtual QString logTime() const = 0;
    virtual void showLog(const QString& text) = 0;
    // The connect button (connect or disconnect picture and caption), the status text and the
    // enabled state of Refresh and Transfer.
    virtual void showConnection(bool connected, const QString& status) = 0;
    // A received line could not be taken apart: the window reports it and closes. The client is
    // not used again.
    virtual void transmissionError() = 0;
};

// The directory's IRC client: connecting and disconnecting, the login, the line framing, the
// classification of each line and what is done on it. Plain logic over IrcClientHost; the
// window forwards its buttons and its socket's events here.
class IrcClient : public QObject {
    Q_OBJECT
public:
    static constexpr auto Channel = "#VLN";
    static constexpr int DefaultPort = 6667;
    static constexpr int LoginDelayMs = 1000;

    struct ServerAddress {
        QString host;
        int port = 0;
    };
    // host before the first ":" (trimmed) and the leading number after it; no ":" is the
    // default port. A port that is no number, or past 65535, is 0 (a connect that fails).
    static ServerAddress splitServerEntry(const QString& entry);

    explicit IrcClient(IrcClientHost& host, QObject* parent = nullptr);

    // The connect button: connects while disconnected, else disconnects (PART, no QUIT).
    void Connect_Click();
    void Refresh1_Click();
    // The socket's events.
    void SockServer_Connected();
    void SockServer_Closed();
    // bytes just received; returns false after a transmission error was reported.
    bool SockServer_OnReceive(const QByteArray& bytes);
    // The login timer fired: NICK, USER, JOIN, then the list cleared and WHO.
    void Timer1_Timer();

    // Acts on one received line; false when the line could not be taken apart.
    bool Parse_IRC(const QString& line);

    bool IrcConnected() const { return m_connected; }
    bool SkipOwnJoin() const { return m_skipOwnJoin; }
    const IrcLineFramer& framer() const { return m_framer; }
    IrcUserList& users() { return m_users; }
    const IrcMessageLog& log() const { return m_log; }
    QTimer& loginTimer() { return m_timer; }

private:
    void send(const QString& line);
    void disconnectFromServer();

    IrcClientHost& m_host;
    IrcLineFramer m_framer;
    IrcUserList m_users;
    IrcMessageLog m_log;
    QTimer m_timer;
    bool m_connected = false;
    bool m_skipOwnJoin = false;
};
