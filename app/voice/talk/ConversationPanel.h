// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

class ConversationEngine;
class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;

// The talk window's controls in conversation mode: mute, push-to-talk (the space key held) or
// voice activation in place of the open microphone, the peer's level and the mouth-to-ear
// estimate. Thin: every control hands its event to the engine.
class ConversationPanel : public QWidget {
    Q_OBJECT
public:
    explicit ConversationPanel(ConversationEngine& engine, QWidget* parent = nullptr);

    // The talk key went down or up (the window forwards its key events).
    bool talkKey(bool down);

    QPushButton* muteButton() const { return m_mute; }
    QCheckBox* pushToTalk() const { return m_pushToTalk; }
    QCheckBox* voiceActivation() const { return m_voiceActivation; }
    QProgressBar* peerMeter() const { return m_peerMeter; }
    QLabel* mouthToEar() const { return m_mouthToEar; }

private:
    static constexpr int MeterMs = 200;

    void peerLevel(int value);
    void gateChanged();
    void refresh();

    ConversationEngine& m_engine;
    QPushButton* m_mute;
    QCheckBox* m_pushToTalk;
    QCheckBox* m_voiceActivation;
    QProgressBar* m_peerMeter;
    QLabel* m_mouthToEar;
    QTimer m_refresh;
    QElapsedTimer m_meterShown;
    int m_peerPeak = 0;
};
