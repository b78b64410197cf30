// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ChatChannel.h"
#include "ChatLog.h"
#include "ServiceWindows.h"

#include <QObject>

#include <memory>

class CallCore;
class LogSink;
class SettingsStore;
class ChatWindow;

// The chat side of the program: the one chat window, opened and closed by the call logic, and
// the receiver of Sock3's data-arrived notices. It attaches itself to the core's service windows
// for its lifetime; the core must outlive it.
class ChatService : public QObject, public ServiceWindow, private ChatChannel {
    Q_OBJECT
public:
    ChatService(CallCore& core, SettingsStore& settings, LogSink& systemLog, QObject* parent = nullptr);
    ~ChatService() override;

    // ServiceWindow
    void open() override;
    void close() override;
    bool isOpen() const override;
    void callEnded() override;

    // The window, once it was first opened (else null).
    ChatWindow* window() const { return m_window.get(); }

    // The chat history's folder (empty: no history is written).
    ChatLog& log() { return m_log; }

private:
    void Sock3_OnReceive();
    void newConnection();

    // ChatChannel
    void sendRecord(const QString& record) override;
    void sendCommand(const QString& body) override;
    void closeChatSocket() override;
    void enableChatButton() override;
    void showHelpTopic(const QString& topic) override;
    const ProgramState& callState() const override;
    bool unicode() const override;
    void lineFinished(bool mine, const QString& text) override;

    CallCore& m_core;
    SettingsStore& m_settings;
    LogSink& m_systemLog; // the window's System Messages lines
    std::unique_ptr<ChatWindow> m_window;
    ChatLog m_log;
    // Sock3 announced data while the window still had records to show: read once they are.
    bool m_readDeferred = false;
};
