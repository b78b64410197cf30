// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ServiceWindows.h"
#include "TalkChannel.h"

#include <QObject>

#include <memory>

class CallCore;
class ProgramState;
class Talk;
class WaveStream;

// The voice side of the program: the one talk window, opened and closed by the call logic, with
// the voice engine it drives. It attaches
// itself to the core's service windows for its lifetime; the core and the engine must outlive it.
class TalkService : public QObject, public ServiceWindow, private TalkChannel {
    Q_OBJECT
public:
    TalkService(CallCore& core, WaveStream& engine, QObject* parent = nullptr);
    ~TalkService() override;

    // ServiceWindow
    void open() override;
    void close() override;
    bool isOpen() const override;
    void notify(Notice notice, const QString& argument) override;
    void callEnded() override;

    // The window, once it was first opened (else null).
    Talk* window() const { return m_window.get(); }

signals:
    // The window was loaded and shown (not when an open window was brought to the front).
    void opened();

private:
    void newConnection();

    // TalkChannel
    void sendCommand(const QString& body) override;
    void closeVoiceChannel() override;
    void enableTalkButton() override;
    void showHelpTopic(const QString& topic) override;

    CallCore& m_core;
    ProgramState& m_state;
    WaveStream& m_engine;
    std::unique_ptr<Talk> m_window;
};
