// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <array>
#include <cstdint>

class ConversationEngine;
class ConversationPanel;
class ProgramState;
class QAction;
class QLabel;
class QProgressBar;
class QToolBar;
class SensitivityDialog;
class TalkChannel;
class WaveStream;

// The talk window "Talk": a half-duplex voice conversation with voice activation over the voice
// engine. One instance lives for the whole run: closing it stops capture and playback and hides
// it, opening it again loads it afresh.
//
// Capture (RecordWave) runs inside the capture starter's tick and playback (PlayWave) inside
// Play_Voice; both keep handling events, so every other handler here can run nested inside them.
// The engine's four flags keep the two apart.
class TalkWindow : public QMainWindow {
    Q_OBJECT
public:
    TalkWindow(TalkChannel& channel, ProgramState& state, WaveStream& engine, QWidget* parent = nullptr);
    ~TalkWindow() override;

    // Loads the window when it is closed and shows it (not modal).
    void open();
    // Conversation mode (both programs agreed on it) with this engine from the next load on;
    // null for the walkie-talkie. The engine outlives the window.
    void setConversation(ConversationEngine* engine);
    bool inConversation() const { return m_conversation != nullptr; }
    ConversationPanel* conversationPanel() const { return m_conversationPanel; }
    // The line that names the mode ("Walkie-talkie ..." for a peer that speaks only GSM).
    QLabel* modeLabel() const { return m_modeLabel; }
    bool isLoaded() const { return m_loaded; }

    void Prepare_Toolbar();
    void StartTalking(bool Notify, bool Transmit);
    void StopTalking(bool KeepCapturing, bool Notify);
    // Plays everything queued in the engine, unless it is busy (then the watcher retries).
    void Play_Voice();
    // The voice-activation step, given each level capture measures.
    void VoiceActivation(int level);

    // The peer's "StartTalk" and "StopTalk" (RemoteStopped is set by the call logic).
    void RemoteStartTalk();
    void RemoteStopTalk();
    // The call ended: capture stops, nothing more goes to the peer, and panel 2 says so. The
    // next open() makes the window live again.
    void callEnded();
    bool hasCallEnded() const { return m_callEnded; }

    // The status bar, panels 1 to 4: the text, and the ImgIcons item shown (0 for none).
    QString panelText(int panel) const;
    int panelPicture(int panel) const;
    // The image of the "SensMode" button: 11 off, 10 on.
    int sensModeImage() const { return m_sensModeImage; }

    QToolBar* toolbar() const { return m_toolbar; }
    QProgressBar* levelMeter() const { return m_levelMeter; }
    QAction* voiceSenseAction() const { return m_voiceSense; }
    QAction* playAction() const { return m_play; }
    // Opens the sensitivity dialog.
    QAction* setupAction() const { return m_setup; }
    QAction* helpAction() const { return m_help; }
    QAction* closeAction() const { return m_close; }
    // The capture starter and the playback watcher; tests watch them and shorten their intervals.
    QTimer& captureStarter() { return m_captureStarter; }
    QTimer& playbackWatcher() { return m_playbackWatcher; }
    int16_t silenceCount() const { return m_silenceCount; }
    bool resumeAfterPlay() const { return m_resumeAfterPlay; }

protected:
    void closeEvent(QCloseEvent* event) override;
    // A new font: the window takes the size its contents now need.
    void changeEvent(QEvent* event) override;

private:
    void fitContents();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    // Drops every chunk that waits to be played.
    void dropArrivals();
    void load();
    void SensMode_Click();
    void Setup_Click();
    void Timer1_Timer();
    void Timer2_Timer();
    bool engineIdle() const;
    void setPanelText(int panel, const QString& text);
    void setPanelPicture(int panel, int item);
    void setMeter(int value);

    TalkChannel& m_channel;
    ProgramState& m_state;
    WaveStream& m_engine;
    bool m_loaded = false;
    bool m_callEnded = false;
    bool m_noOutput = false; // no output device opened in this window: what arrives is dropped
    int m_sensModeImage = 0;
    std::array<QAction*, 3> m_separators{};
    std::array<QLabel*, 4> m_panels{};
    std::array<int, 4> m_pictures{};
    QPointer<SensitivityDialog> m_sensitivity;
    QTimer m_captureStarter;
    QTimer m_playbackWatcher;
    int16_t m_silenceCount = 0;
    bool m_resumeAfterPlay = false;
    QToolBar* m_toolbar = nullptr;
    QProgressBar* m_levelMeter = nullptr;
    QAction* m_voiceSense = nullptr;
    QAction* m_play = nullptr;
    QAction* m_setup = nullptr;
    QAction* m_help = nullptr;
    QAction* m_close = nullptr;
    QLabel* m_modeLabel = nullptr;
    ConversationEngine* m_conversation = nullptr;
    ConversationPanel* m_conversationPanel = nullptr;
};
