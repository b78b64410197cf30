// SPDX-License-Identifier: GPL-3.0-or-later
#include "ConversationPanel.h"

#include <ConversationEngine.h>

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>

ConversationPanel::ConversationPanel(ConversationEngine& engine, QWidget* parent)
    : QWidget(parent), m_engine(engine), m_mute(new QPushButton(QStringLiteral("Mute"), this)),
      m_pushToTalk(new QCheckBox(QStringLiteral("Push to talk (hold Space)"), this)),
      m_voiceActivation(new QCheckBox(QStringLiteral("Voice activation"), this)),
      m_peerMeter(new QProgressBar(this)), m_mouthToEar(new QLabel(this))
{
    setObjectName(QStringLiteral("ConversationPanel"));
    m_mute->setObjectName(QStringLiteral("Mute"));
    m_mute->setCheckable(true);
    m_mute->setChecked(engine.isMuted());
    m_pushToTalk->setObjectName(QStringLiteral("PushToTalk"));
    m_voiceActivation->setObjectName(QStringLiteral("VoiceActivation"));
    m_peerMeter->setObjectName(QStringLiteral("PeerLevel"));
    m_peerMeter->setRange(0, 60);
    m_peerMeter->setTextVisible(false);
    m_mouthToEar->setObjectName(QStringLiteral("MouthToEar"));
    m_peerMeter->setAccessibleName(QStringLiteral("Peer level"));
    // Keys go to the window, which hands the talk key here.
    for (QWidget* w : std::initializer_list<QWidget*>{m_mute, m_pushToTalk, m_voiceActivation})
        w->setFocusPolicy(Qt::NoFocus);

    auto* layout = new QFormLayout(this);
    layout->addRow(m_mute);
    layout->addRow(m_pushToTalk);
    layout->addRow(m_voiceActivation);
    layout->addRow(QStringLiteral("Peer"), m_peerMeter);
    layout->addRow(QStringLiteral("Mouth to ear"), m_mouthToEar);

    connect(m_mute, &QPushButton::toggled, this, [this](bool on) { m_engine.setMuted(on); });
    connect(m_pushToTalk, &QCheckBox::toggled, this, &ConversationPanel::gateChanged);
    connect(m_voiceActivation, &QCheckBox::toggled, this, &ConversationPanel::gateChanged);
    connect(&engine, &ConversationEngine::peerLevel, this, &ConversationPanel::peerLevel);
    connect(&m_refresh, &QTimer::timeout, this, &ConversationPanel::refresh);
    m_refresh.start(500);
    gateChanged();
    refresh();
}

bool ConversationPanel::talkKey(bool down)
{
    if (m_engine.gate() != ConversationEngine::Gate::PushToTalk)
        return false;
    m_engine.setTalkKeyHeld(down);
    return true;
}

void ConversationPanel::peerLevel(int value)
{
    // The bar repaints at once on every change (some 0.15 ms each), and a level comes with every
    // frame: it shows the loudest of each MeterMs instead, five times a second.
    m_peerPeak = std::max(m_peerPeak, value);
    if (m_meterShown.isValid() && m_meterShown.elapsed() < MeterMs)
        return;
    m_meterShown.start();
    m_peerMeter->setValue(m_peerPeak);
    m_peerPeak = 0;
}

void ConversationPanel::gateChanged()
{
    // Push-to-talk wins over voice activation when both are ticked.
    if (m_pushToTalk->isChecked())
        m_engine.setGate(ConversationEngine::Gate::PushToTalk);
    else if (m_voiceActivation->isChecked())
        m_engine.setGate(ConversationEngine::Gate::VoiceActivated);
    else
        m_engine.setGate(ConversationEngine::Gate::Open);
    m_engine.setTalkKeyHeld(false);
}

void ConversationPanel::refresh()
{
    const QString text =
        m_engine.isRunning() ? QStringLiteral("%1 ms").arg(m_engine.mouthToEarMs()) : QStringLiteral("-");
    if (text == m_mouthToEar->text())
        return;
    m_mouthToEar->setText(text);
    // A screen reader reads the figure with what it is, not a bare "120 ms".
    m_mouthToEar->setAccessibleName(QStringLiteral("Mouth to ear: ") + text);
}
