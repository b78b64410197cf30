// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "BacklogSlicer.h"
#include "IrcLineFramer.h"
#include "IrcMessageLog.h"
#include "IrcUserList.h"

#include <QObject>
#include <QTimer>

#include <deque>
#include <functional>

// What the IRC client needs of the directory window around it: the server entry, who we are,
// the socket, and the few things it shows. Implemented by the window, and by plain fields in
// tests. Every call is made on the GUI thread.
class IrcClientHost {
public:
    virtual ~IrcClientHost() = default;

    // The server entry as picked or typed ("host : port").
    virtual QString serverEntry() const = 0;
    // The local host name as the main window shows it, and the user name.
    virtual QString localHostName() = 0;
    virtual QString userName() = 0;

    virtual void connectSocket(const QString& host, int port) = 0;
    // Looks a host name up beside the connect, without waiting: the socket raises nothing for
    // a name that does not resolve. done runs later, on this thread, unless the host is gone.
    virtual void lookUp(const QString& name, std::function<void(bool found, const QString& why)> done) = 0;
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
    // A line for the System Messages window: what went wrong with the server, or how it ended.
    virtual void systemMessage(const QString& text) = 0;
    // A received line could not be taken apart: the window reports it and closes. The client is
    // not used again.
    virtual void transmissionError() = 0;
};

// The directory's IRC client: connecting and disconnecting, the login, the line framing, the
// classification of each line and what is done on it. Plain logic over IrcClientHost; the
// window forwards its buttons and its socket's events here.
//
// A server may send without end, so received lines are handled LinesPerPass at a time: the
// first at once, the rest on later passes of the event loop, so nothing else the program does
// (a caller on the control port) waits behind them; the log is shown once a pass. While lines
// wait, the socket is best left unread (backlogged(), backlogDone()).
class IrcClient : public QObject {
    Q_OBJECT
public:
    static constexpr auto Channel = "#VLN";
    static constexpr int DefaultPort = 6667;
    static constexpr int LoginDelayMs = 1000;
    // A server that has not answered the connect by then is given up.
    static constexpr int ConnectTimeoutMs = 30000;
    // Servers take nicks of at most 9 characters that start with a letter.
    static constexpr int NickLength = 9;
    // Nicks tried in one login before it is given up.
    static constexpr int MaxNickTries = 8;

    // "v" and length - 1 letters and digits taken from random: a nick every server takes.
    static QString makeNick(quint64 random, int length = NickLength);

    static constexpr int LinesPerPass = 256;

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
    void SockServer_OnError(int code, const QString& message);
    // bytes just received; returns false after a transmission error was reported.
    bool SockServer_OnReceive(const QByteArray& bytes);
    // Received lines wait for a later pass.
    bool backlogged() const { return !m_pending.empty() || m_overflowPending; }
    // The login timer fired: NICK, USER, JOIN, then the list cleared and WHO.
    void Timer1_Timer();

    // Acts on one received line; false when the line could not be taken apart.
    bool Parse_IRC(const QString& line);

    // Where the nicks' randomness comes from (tests make it repeatable).
    void setRandom(std::function<quint64()> random) { m_random = std::move(random); }
    // The nick asked for last.
    const QString& nick() const { return m_nick; }

    bool IrcConnected() const { return m_connected; }
    bool SkipOwnJoin() const { return m_skipOwnJoin; }
    const IrcLineFramer& framer() const { return m_framer; }
    IrcUserList& users() { return m_users; }
    const IrcMessageLog& log() const { return m_log; }
    QTimer& loginTimer() { return m_timer; }

signals:
    // Every line received so far was handled.
    void backlogDone();

private:
    void send(const QString& line);
    void disconnectFromServer();
    // The connection cannot be made or is over: said in the window and in System Messages.
    void fail(const QString& status, const QString& message);
    // A nick reply (432, 433, 436, 437) during the login: asks for another nick.
    void nickRefused(int16_t code, const QString& line);
    // The text of a server reply after its last colon, as shown.
    static QString replyText(const QString& line);
    void joinChannel();
    // Handles the oldest waiting line; false when none is left or the connection failed.
    bool handleNextLine();
    // Adds a row; a full list is reported once (until the list is cleared).
    void addUser(const IrcUser& user);
    void failed();

    IrcClientHost& m_host;
    std::function<quint64()> m_random;
    QString m_nick;
    int m_nickTries = 0;
    bool m_welcomed = false; // the server took the login (001)
    bool m_joinDue = false;  // the JOIN was refused while a nick was retried: again at 001
    bool m_connecting = false;
    int m_attempt = 0;     // counts connects, so a late look-up answer finds its own
    QString m_serverError; // the server's ERROR line, shown when it closes
    ServerAddress m_server;
    QTimer m_connectTimer;
    IrcLineFramer m_framer;
    IrcUserList m_users;
    IrcMessageLog m_log;
    QTimer m_timer;
    bool m_connected = false;
    bool m_skipOwnJoin = false;
    std::deque<QByteArray> m_pending; // received lines not yet handled, oldest first
    bool m_overflowPending = false;   // after them, a line passed the framer's limit
    bool m_failed = false;            // a transmission error was reported
    bool m_logChanged = false;        // the log took lines since it was last shown
    bool m_listFullNoted = false;     // the full user list was reported
    BacklogSlicer m_slicer;
};
