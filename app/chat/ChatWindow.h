// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "BacklogSlicer.h"
#include "ChatReceiver.h"

#include <QMainWindow>
#include <QTimer>

class ChatChannel;
class LogSink;
class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;

// The chat window "Text Communications". One instance lives for the whole run: closing it runs
// the unload steps and hides it, opening it again loads it afresh (numbering from 1, empty
// lists, empty ChatTail). Peer text is shown in plain list items, never interpreted.
//
// A peer may send without end, so the window keeps each transcript bounded (the oldest lines
// go, a long line is cut with a note) and works through what arrived in slices of
// RecordsPerPass records per pass of the event loop; the scroll to the newest line is made once
// a slice. The history file (ChatChannel::lineFinished) is where a whole conversation is kept.
class ChatWindow : public QMainWindow {
    Q_OBJECT
public:
    // Dropped text is reported on log.
    ChatWindow(ChatChannel& channel, LogSink& log, QWidget* parent = nullptr);
    ~ChatWindow() override;

    // Loads the window when it is closed, shows it and gives the send box the focus.
    void open();
    bool isLoaded() const { return m_loaded; }

    // Text read from the chat socket: shows every complete record and echoes it on the control
    // channel, the first RecordsPerPass at once and the rest on later passes of the event loop.
    // Dropped while the window is closed.
    void Receive(const QString& text);
    // Records received and not yet shown wait for a later pass: the chat socket is best left
    // unread until backlogDone().
    bool backlogged() const { return m_slicer.busy(); }

    // Window state, named as the protocol's own documents name it.
    int chatLineNo() const { return m_chatLineNo; }
    const QString& chatFiller() const { return m_chatFiller; }
    QString ChatTail() const { return m_receiver.ChatTail(); }
    // A new chat connection came up: what the last one left unfinished is dropped.
    void clearChatTail() { m_receiver.clear(); }
    // The call ended: the window says so, and lines typed now go nowhere (neither on the wire
    // nor into the history). The next open() makes it live again.
    void callEnded();
    bool hasCallEnded() const { return m_callEnded; }

    // The controls the tests reach.
    QGroupBox* remoteFrame() const { return m_remoteFrame; }
    // The peer's lines; the last is the line the peer is typing.
    QListWidget* remoteTranscript() const { return m_remoteTranscript; }
    QGroupBox* ownFrame() const { return m_ownFrame; }
    // The lines sent from here.
    QListWidget* ownTranscript() const { return m_ownTranscript; }
    QLabel* sendLabel() const { return m_sendLabel; }
    QLineEdit* sendBox() const { return m_sendBox; }
    QAction* closeAction() const { return m_close; }
    QAction* helpAction() const { return m_help; }
    // Sends the line being typed every LiveUpdateMs; tests shorten its interval.
    QTimer& liveUpdateTimer() { return m_liveUpdate; }

    static constexpr int LiveUpdateMs = 4000;
    // Each list shows at most this many lines and characters; the oldest go first.
    static constexpr int MaxTranscriptLines = 1000;
    static constexpr qsizetype MaxTranscriptLength = 256 * 1024;
    static constexpr int RecordsPerPass = 64;

signals:
    // The records received are all shown (or dropped with the window's close).
    void backlogDone();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void load();
    void unload();
    void SendMsg_Enter();
    void Timer1_Timer();
    void layoutControls();
    // Takes, shows and echoes one received record; false when none is complete.
    bool takeRecord();
    // Puts one received record into the remote transcript.
    void showRecord(const ChatReceiver::Record& record);
    static void scrollToLast(QListWidget* list);
    // Adds a line at the end of a transcript, and drops its oldest lines beyond the bounds.
    void appendBounded(QListWidget* list, const QString& text);
    // A record as it goes on the chat socket: UTF-8 bytes when both sides agreed, else as is.
    QString wireForm(const QString& record) const;
    // "12: hello" without its line number.
    static QString withoutNumber(const QString& line);

    ChatChannel& m_channel;
    LogSink& m_log;
    ChatReceiver m_receiver;
    BacklogSlicer m_slicer;
    bool m_scrollDue = false;     // a finished line was shown in the running slice
    qsizetype m_remoteLength = 0; // characters held in the remote transcript
    qsizetype m_myLength = 0;     // and in the own one
    bool m_loaded = false;
    bool m_latin1Noted = false; // the note on characters an older peer cannot take is shown
    bool m_callEnded = false;
    int m_chatLineNo = 1; // kept in an int: a 16-bit counter would overflow after 32767 lines
    bool m_chatTyping = false;
    QString m_chatFiller;
    QGroupBox* m_remoteFrame = nullptr;
    QListWidget* m_remoteTranscript = nullptr;
    QGroupBox* m_ownFrame = nullptr;
    QListWidget* m_ownTranscript = nullptr;
    QLabel* m_sendLabel = nullptr;
    QLineEdit* m_sendBox = nullptr;
    QTimer m_liveUpdate;
    QAction* m_close = nullptr;
    QAction* m_help = nullptr;
};
