// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ScribbleChannel.h"
#include "ScribbleSender.h"
#include "ServiceWindows.h"

#include <QObject>

class JoinedFileSend;

#include <chrono>

#include <memory>

class CallCore;
class Dialogs;
class LogSink;
class ProgramState;
class WhiteboardWindow;

// The whiteboard side of the program: the one Scribble window, opened and closed by the call
// logic, the record sender on Sock6 and the receiver of Sock6's data-arrived notices. It
// attaches itself to the core's service windows for its lifetime; the core must outlive it.
//
// A peer can send records faster than they can be drawn (a large text costs milliseconds). The
// replay of one arrival therefore runs in slices with the event loop between them, and Sock6 is
// not read again until it is done: the window stays responsive, memory holds one arrival at
// most, and the peer's sends wait in its own socket buffers.
class ScribbleService : public QObject, public ServiceWindow, private ScribbleChannel {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds ReplaySlice{15};

    ScribbleService(CallCore& core, Dialogs& dialogs, LogSink& log, QObject* parent = nullptr);
    ~ScribbleService() override;

    // ServiceWindow
    void open() override;
    void close() override;
    bool isOpen() const override;
    void callEnded() override;

    // The window, once it was first opened (else null).
    WhiteboardWindow* window() const { return m_window.get(); }

private:
    void Sock6_OnReceive();
    void readAndReplay();
    void continueReplay();
    void newConnection();
    ProgramState& programState() const;

    // ScribbleChannel
    void sendRecord(const ScribbleRecord& record) override;
    void windowClosed() override;
    void showHelpTopic(const QString& topic) override;
    void sendFile(const QString& path, const std::function<void(const QString&)>& panel) override;
    void sendSavedFile(const QString& path, const QByteArray& contents,
                       const std::function<void(const QString&)>& panel) override;
    void logMessage(const QString& text) override;
    bool connected() const override;
    QString temporaryDir() const override;
    int32_t& RecvBytesLeft() override;
    bool unicodeText() const override;
    void channelClosed();
    void sendOnSock6(const std::function<void(const QString&)>& panel,
                     const std::function<void(JoinedFileSend&)>& run);

    CallCore& m_core;
    Dialogs& m_dialogs; // the window's
    LogSink& m_log;
    ScribbleSender m_sender;
    std::unique_ptr<WhiteboardWindow> m_window;
    bool m_readWaiting = false; // a data notice came while records were still being replayed
    bool m_continuing = false;  // a continuation of the replay is queued
    bool m_callEnded = false;   // the open window belongs to a call that has ended
};
