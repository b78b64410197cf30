// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ScribbleChannel.h"
#include "ScribbleSender.h"
#include "ServiceWindows.h"

#include <QObject>

#include <memory>

class CallCore;
class ProgramState;
class Scribble;

// The whiteboard side of the program: the one Scribble window, opened and closed by the call
// logic, the record sender on Sock6 and the receiver of Sock6's data-arrived notices. It
// attaches itself to the core's service windows for its lifetime; the core must outlive it.
class ScribbleService : public QObject, public ServiceWindow, private ScribbleChannel {
    Q_OBJECT
public:
    explicit ScribbleService(CallCore& core, QObject* parent = nullptr);
    ~ScribbleService() override;

    // ServiceWindow
    void open() override;
    void close() override;
    bool isOpen() const override;

    // The window, once it was first opened (else null).
    Scribble* window() const { return m_window.get(); }

private:
    void Sock6_OnReceive();
    void newConnection();
    ProgramState& programState() const;

    // ScribbleChannel
    void sendRecord(const ScribbleRecord& record) override;
    void windowClosed() override;
    void showHelpTopic(const QString& topic) override;

    CallCore& m_core;
    ScribbleSender m_sender;
    std::unique_ptr<Scribble> m_window;
};
