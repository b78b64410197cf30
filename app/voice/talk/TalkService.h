// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ServiceWindows.h"
#include "TalkChannel.h"

#include <QObject>

#include <memory>

class CallCore;
class ConversationEngine;
class ProgramState;
class TalkWindow;
class WaveStream;

// The voice side of the program: the one talk window, opened and closed by the call logic, with
// the voice engine it drives: the walkie-talkie's, or the conversation's when both programs
// said the voice word. The conversation runs while the window is open and the talk connection
// is up; a broken stream on it closes that connection, not the call. It attaches
// itself to the core's service windows for its lifetime; the core and the engine must outlive it.
class TalkService : public QObject, public ServiceWindow, private TalkChannel {
    Q_OBJECT
public:
    TalkService(CallCore& core, WaveStream& engine, ConversationEngine& conversation,
                QObject* parent = nullptr);
    ~TalkService() override;

    // ServiceWindow
    void open() override;
    void close() override;
    bool isOpen() const override;
    void notify(Notice notice, const QString& argument) override;
    void callEnded() override;

    // The window, once it was first opened (else null).
    TalkWindow* window() const { return m_window.get(); }
    // Whether this call's talk connection carries the conversation stream.
    bool conversationMode() const;
    // An arrival on the talk connection in conversation mode.
    void conversationData(const QByteArray& bytes);

signals:
    // The window was loaded and shown (not when an open window was brought to the front).
    void opened();

private:
    void newConnection();
    void connectionClosed();
    // Starts the conversation once the window is open and the talk connection up.
    void startConversation();

    // TalkChannel
    void sendCommand(const QString& body) override;
    void closeVoiceChannel() override;
    void enableTalkButton() override;
    void showHelpTopic(const QString& topic) override;

    CallCore& m_core;
    ProgramState& m_state;
    WaveStream& m_engine;
    ConversationEngine& m_conversation;
    std::unique_ptr<TalkWindow> m_window;
};
