// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMainWindow>
#include <QTimer>

#include <functional>

class ProgramState;
class QLabel;
class QPushButton;
class QStatusBar;
class WaveStream;

// The caller's window "Leave a Message": hears the remote greeting and records a message onto
// the remote answering machine. Recording runs the message engine's capture loop nested in the
// start timer's tick; the stop button and the acknowledgements are handled inside its waits.
class LeaveMessageWindow : public QMainWindow {
    Q_OBJECT
public:
    struct Hooks {
        std::function<void(const QString& body)> sendCommand; // with the filler
        std::function<void(const QString& keyword)> showHelpTopic;
        std::function<void()> closeChannel; // the message channel, when the window closes
    };

    LeaveMessageWindow(ProgramState& state, WaveStream& engine, Hooks hooks, QWidget* parent = nullptr);
    ~LeaveMessageWindow() override;

    // Window load (again after each close) and show.
    void open();
    bool isLoaded() const { return m_loaded; }

    void RMessage_Click();
    void LVMessage_Click();
    // Panel 3's text; panel 2's picture while the greeting plays.
    void setStatusText(const QString& text);
    QString statusText() const;
    void setGreetingPlaying(bool playing);
    bool recording() const;
    // The call ended: recording stops, the buttons are off and the status says why. The next
    // open() makes the window live again.
    void callEnded();
    bool hasCallEnded() const { return m_callEnded; }
    // The answerer closed the message channel: nothing more can be heard or recorded on it.
    void channelClosed();

    // "Remote Message" and "Leave a Message" (which turns into the stop button while recording).
    QPushButton* remoteMessageButton() const { return m_remoteMessage; }
    QPushButton* leaveMessageButton() const { return m_leaveMessage; }
    // The start timer: "Leave a Message" starts it, and recording begins in its tick.
    const QTimer& recordingStarter() const { return m_recordingStarter; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void load();
    void Timer2_Timer();
    void setRecordingPicture(bool recording);

    ProgramState& m_state;
    WaveStream& m_engine;
    Hooks m_hooks;
    QPushButton* m_remoteMessage = nullptr;
    QPushButton* m_leaveMessage = nullptr;
    QTimer m_recordingStarter;
    QStatusBar* m_statusBar = nullptr;
    QLabel* m_panel1 = nullptr;
    QLabel* m_panel2 = nullptr;
    QLabel* m_panel3 = nullptr;
    bool m_loaded = false;
    bool m_callEnded = false;
};
