// SPDX-License-Identifier: GPL-3.0-or-later
#include "TalkWindow.h"

#include "ConversationPanel.h"
#include "SensitivityDialog.h"
#include "TalkChannel.h"

#include <ConversationEngine.h>
#include <FormSetup.h>
#include <PictureLists.h>
#include <ProgramState.h>
#include <WaveStream.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

#include <limits>
#include <utility>

namespace {
constexpr int VoiceStream = 21;
constexpr int CaptureStarterMs = 500;
constexpr int WatcherLoadMs = 1000;
constexpr int WatcherRetryMs = 500;
constexpr int WatcherAfterPlayMs = 1500;
// More chunks than this waiting start playback (over 2 s of speech at 0.2 s slices).
constexpr int PlayAfterChunks = 10;
} // namespace

TalkWindow::TalkWindow(TalkChannel& channel, ProgramState& state, WaveStream& engine, QWidget* parent)
    : QMainWindow(parent), m_channel(channel), m_state(state), m_engine(engine)
{
    setObjectName(QStringLiteral("Talk"));
    setWindowTitle(QStringLiteral("Talk"));
    setFont(FormSetup::font());
    // Fixed border, no minimise or maximise button.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    m_toolbar = new QToolBar(this);
    m_toolbar->setObjectName(QStringLiteral("Toolbar1"));
    m_toolbar->setMovable(false);
    addToolBar(m_toolbar);

    auto* central = new QWidget(this);
    auto* frame = new QGroupBox(QStringLiteral("Sound Level"), central);
    m_levelMeter = new QProgressBar(frame);
    m_levelMeter->setObjectName(QStringLiteral("ProgressBar1"));
    m_levelMeter->setRange(0, 60);
    m_levelMeter->setTextVisible(false);
    (new QVBoxLayout(frame))->addWidget(m_levelMeter);
    auto* layout = new QVBoxLayout(central);
    m_modeLabel = new QLabel(central);
    m_modeLabel->setObjectName(QStringLiteral("Mode"));
    m_modeLabel->setTextFormat(Qt::PlainText);
    layout->addWidget(m_modeLabel);
    layout->addWidget(frame);
    setCentralWidget(central);

    for (size_t i = 0; i < m_panels.size(); ++i) {
        m_panels[i] = new QLabel(this);
        m_panels[i]->setObjectName(QStringLiteral("Panel%1").arg(i + 1));
        statusBar()->addWidget(m_panels[i], i == 1 ? 1 : 0);
    }
    statusBar()->setSizeGripEnabled(false);
    setPanelText(1, QStringLiteral("Status:"));
    setPanelText(2, QStringLiteral("Idle"));

    auto action = [this](const char* key) {
        auto* a = new QAction(this);
        a->setObjectName(QLatin1String(key));
        return a;
    };
    m_voiceSense = action("SensMode");
    m_play = action("Sound");
    m_setup = action("Setup");
    m_help = action("Help");
    m_close = action("Close");
    for (QAction*& s : m_separators) {
        s = new QAction(this);
        s->setSeparator(true);
    }
    connect(m_voiceSense, &QAction::triggered, this, &TalkWindow::SensMode_Click);
    connect(m_play, &QAction::triggered, this, &TalkWindow::Play_Voice);
    connect(m_setup, &QAction::triggered, this, &TalkWindow::Setup_Click);
    connect(m_help, &QAction::triggered, this,
            [this] { m_channel.showHelpTopic(QStringLiteral("Voice Communications")); });
    connect(m_close, &QAction::triggered, this, &QWidget::close);

    connect(&m_captureStarter, &QTimer::timeout, this, &TalkWindow::Timer1_Timer);
    connect(&m_playbackWatcher, &QTimer::timeout, this, &TalkWindow::Timer2_Timer);
    // A level or meter value of a run that outlives the window (the slice in hand when it
    // closed) must not restart anything.
    connect(&m_engine, &WaveStream::levelMeasured, this, [this](int level) {
        if (m_loaded && !m_callEnded)
            VoiceActivation(level);
    });
    connect(&m_engine, &WaveStream::meterChanged, this, [this](int value) {
        if (m_loaded)
            setMeter(value);
    });
    Prepare_Toolbar();
    setFixedSize(sizeHint().expandedTo(QSize(300, 0)));
}

TalkWindow::~TalkWindow() = default;

void TalkWindow::open()
{
    if (!m_loaded)
        load();
    if (std::exchange(m_callEnded, false)) {
        for (QAction* a : {m_voiceSense, m_play, m_setup})
            a->setEnabled(true);
        setPanelText(2, QStringLiteral("Idle"));
    }
    FormSetup::bringToFront(*this);
}

void TalkWindow::setConversation(ConversationEngine* engine)
{
    if (m_loaded || engine == m_conversation)
        return;
    m_conversation = engine;
    if (m_conversation && !m_conversationPanel) {
        m_conversationPanel = new ConversationPanel(*m_conversation, centralWidget());
        centralWidget()->layout()->addWidget(m_conversationPanel);
    }
}

void TalkWindow::keyPressEvent(QKeyEvent* event)
{
    if (m_conversationPanel && event->key() == Qt::Key_Space && !event->isAutoRepeat() &&
        m_conversationPanel->talkKey(true))
        return;
    QMainWindow::keyPressEvent(event);
}

void TalkWindow::keyReleaseEvent(QKeyEvent* event)
{
    if (m_conversationPanel && event->key() == Qt::Key_Space && !event->isAutoRepeat() &&
        m_conversationPanel->talkKey(false))
        return;
    QMainWindow::keyReleaseEvent(event);
}

void TalkWindow::Prepare_Toolbar()
{
    setWindowIcon(ImgIcons(Pictures::TalkPicture));
    // Built afresh on every load: each button goes in at the front, so the last one inserted
    // ends up first.
    m_toolbar->clear();
    auto insertFront = [this](QAction* action) {
        const QList<QAction*> present = m_toolbar->actions();
        m_toolbar->insertAction(present.isEmpty() ? nullptr : present.constFirst(), action);
    };
    auto button = [](QAction* action, int image, const char* tip) {
        action->setIcon(ImageList1(image));
        action->setToolTip(QLatin1String(tip));
        action->setText(QLatin1String(tip)); // the name a screen reader gives the picture button
        return action;
    };
    insertFront(button(m_close, Pictures::ClosePicture, "Close"));
    insertFront(m_separators[0]);
    insertFront(button(m_help, Pictures::HelpPicture, "Help"));
    insertFront(m_separators[1]);
    insertFront(button(m_setup, Pictures::SetupPicture, "Setup"));
    insertFront(m_separators[2]);
    insertFront(button(m_play, Pictures::PlayPicture, "Play"));
    insertFront(button(m_voiceSense, Pictures::SensModeOffPicture, "Voice Sense Mode Toggle"));
    m_sensModeImage = Pictures::SensModeOffPicture;
}

void TalkWindow::load()
{
    m_loaded = true;
    Prepare_Toolbar();
    setPanelPicture(3, Pictures::MicIdle);
    setPanelPicture(4, Pictures::SpeakerIdle);
    setPanelText(2, QStringLiteral("Idle"));
    setMeter(0);
    m_engine.Talking = true;
    m_engine.forgetHeldSlice();
    m_state.CaptureActive = false;
    m_resumeAfterPlay = false;
    m_state.PendingVoiceBytes = 0;
    m_state.ChunksWaiting = 0;
    m_state.RemoteStopped = false;
    m_noOutput = false;
    // What arrived while the window was closed is not counted as waiting any more, so it goes:
    // a full ring would otherwise drop every new chunk and never reach the count that plays.
    m_engine.Empty_Play_Buffer(VoiceStream);
    m_engine.Playing = false;
    m_engine.PlayDeviceFree = true;
    m_engine.Recording = false;
    m_engine.RecDeviceFree = true;
    m_captureStarter.stop();
    // In conversation mode the conversation engine captures and plays; the walkie-talkie's
    // buttons and timers stay off.
    for (QAction* a : {m_voiceSense, m_play, m_setup})
        a->setVisible(!m_conversation);
    if (m_conversationPanel)
        m_conversationPanel->setVisible(m_conversation != nullptr);
    m_modeLabel->setText(m_conversation
                             ? QStringLiteral("Conversation")
                             : QStringLiteral("Walkie-talkie\n(the peer's program speaks only GSM)"));
    if (m_conversation) {
        setPanelText(2, QStringLiteral("Conversation"));
    } else {
        m_playbackWatcher.setInterval(WatcherLoadMs);
        m_playbackWatcher.start();
    }
    fitContents();
    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
}

void TalkWindow::callEnded()
{
    if (!m_loaded || m_callEnded)
        return;
    m_callEnded = true;
    m_engine.Recording = false;
    m_state.CaptureActive = false;
    m_state.TransmitGate = false;
    m_resumeAfterPlay = false;
    m_captureStarter.stop();
    if (m_sensitivity)
        m_sensitivity->close();
    for (QAction* a : {m_voiceSense, m_play, m_setup})
        a->setEnabled(false);
    setPanelPicture(3, Pictures::MicIdle);
    setPanelText(2, QStringLiteral("The call has ended"));
    setMeter(0);
}

void TalkWindow::fitContents()
{
    m_modeLabel->setMinimumSize(m_modeLabel->sizeHint()); // the fixed size keeps the mode whole
    // The hints below must see that minimum now, not at the next layout pass.
    centralWidget()->layout()->activate();
    layout()->activate();
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    setFixedSize(sizeHint().expandedTo(QSize(300, 0)));
}

void TalkWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // Queued: the children take the new font after this window is told of it.
    if (event->type() == QEvent::FontChange && m_modeLabel) // not while the window is being built
        QTimer::singleShot(0, this, &TalkWindow::fitContents);
}

void TalkWindow::closeEvent(QCloseEvent* event)
{
    if (m_loaded) {
        m_loaded = false;
        const bool ended = std::exchange(m_callEnded, false);
        for (QAction* a : {m_voiceSense, m_play, m_setup})
            a->setEnabled(true);
        if (m_sensitivity)
            m_sensitivity->close();
        m_captureStarter.stop();
        m_playbackWatcher.stop();
        if (m_conversation)
            m_conversation->stop();
        m_channel.enableTalkButton();
        if (m_state.MyRole == 1)
            m_channel.closeVoiceChannel();
        m_engine.Recording = false;
        m_engine.Playing = false;
        m_engine.Empty_Play_Buffer(VoiceStream);
        // Nothing is captured for this window any more; the answering machine reads these too.
        m_state.CaptureActive = false;
        m_state.TransmitGate = false;
        if (!m_state.ControlDown && !ended)
            m_channel.sendCommand(QStringLiteral("TalkClose"));
    }
    event->accept();
}

void TalkWindow::StartTalking(bool Notify, bool Transmit)
{
    m_state.CaptureStarted = false;
    m_silenceCount = Transmit ? 1 : 4;
    setPanelText(2, Transmit ? QStringLiteral("Talking") : QStringLiteral("Idle"));
    if (Notify)
        m_channel.sendCommand(QStringLiteral("StartTalk"));
    m_state.TransmitGate = Transmit;
    if (m_state.CaptureActive) {
        m_state.CaptureStarted = true;
        m_captureStarter.stop();
        setPanelPicture(3, Pictures::TalkPicture);
    } else {
        m_captureStarter.setInterval(CaptureStarterMs);
        m_captureStarter.start();
    }
}

void TalkWindow::StopTalking(bool KeepCapturing, bool Notify)
{
    if (!KeepCapturing) {
        m_engine.Recording = false;
        m_state.CaptureActive = false;
    }
    m_state.TransmitGate = false;
    m_captureStarter.stop();
    setPanelPicture(3, Pictures::MicIdle);
    setPanelText(2, QStringLiteral("Idle"));
    setMeter(m_levelMeter->minimum());
    if (Notify)
        m_channel.sendCommand(QStringLiteral("StopTalk"));
}

void TalkWindow::SensMode_Click()
{
    if (m_conversation)
        return;
    m_sensModeImage = m_sensModeImage == Pictures::SensModePicture ? Pictures::SensModeOffPicture
                                                                   : Pictures::SensModePicture;
    m_voiceSense->setIcon(ImageList1(m_sensModeImage));
    m_engine.forgetHeldSlice();
    if (m_state.CaptureActive)
        StopTalking(false, true);
    else
        StartTalking(true, true);
}

void TalkWindow::Setup_Click()
{
    // Modal for the user, but shown without a nested loop of its own: capture and playback
    // further down the stack go on while it is open.
    if (!m_sensitivity) {
        m_sensitivity = new SensitivityDialog(
            m_state.SensitivityLevel, [this](const QString& topic) { m_channel.showHelpTopic(topic); }, this);
        m_sensitivity->setAttribute(Qt::WA_DeleteOnClose);
        m_sensitivity->setWindowModality(Qt::ApplicationModal);
    }
    m_sensitivity->show();
    m_sensitivity->raise();
    m_sensitivity->activateWindow();
}

bool TalkWindow::engineIdle() const
{
    return !m_engine.Playing && !m_engine.Recording && m_engine.RecDeviceFree && m_engine.PlayDeviceFree;
}

void TalkWindow::Timer1_Timer()
{
    if (m_callEnded || m_state.CaptureStarted || !engineIdle())
        return;
    m_state.CaptureStarted = true;
    m_state.CaptureActive = true;
    m_captureStarter.stop();
    setPanelPicture(3, Pictures::TalkPicture);
    m_engine.Recording = true;
    // Returns when capture has stopped; a failed run is not retried (CaptureStarted stays set).
    m_engine.RecordWave(this, VoiceStream);
}

void TalkWindow::VoiceActivation(int level)
{
    if (level <= m_state.SensitivityLevel) {
        const int16_t before = m_silenceCount;
        if (m_silenceCount < std::numeric_limits<int16_t>::max())
            ++m_silenceCount;
        if (before == 3)
            StopTalking(true, true);
    } else {
        if (m_silenceCount > 3)
            StartTalking(true, true);
        m_silenceCount = 0;
    }
}

void TalkWindow::Timer2_Timer()
{
    if (m_noOutput) {
        dropArrivals();
        return;
    }
    if (m_state.ChunksWaiting <= PlayAfterChunks && !m_state.RemoteStopped)
        return;
    // The peer stopped with nothing here to play (its first "StopTalk" right after its toggle):
    // stopping capture for that would only close our gate while we speak. RemoteStopped stays
    // set, so what still arrives plays on a later tick.
    if (m_state.ChunksWaiting <= 0 && m_engine.StreamInQueue() == 0)
        return;
    if (m_state.CaptureActive) {
        m_resumeAfterPlay = true;
        StopTalking(false, false);
    }
    Play_Voice();
}

void TalkWindow::dropArrivals()
{
    // As a full ring drops a chunk: silently, so the user was told once and is not told again.
    m_engine.Empty_Play_Buffer(VoiceStream);
    while (const int stream = m_engine.StreamInQueue())
        m_engine.RemoveStreamFromQueue(stream);
    m_state.ChunksWaiting = 0;
    m_state.RemoteStopped = false;
}

void TalkWindow::Play_Voice()
{
    if (m_conversation)
        return;
    if (m_noOutput) {
        dropArrivals();
        return;
    }
    if (!engineIdle()) {
        // A stopped capture run may still be closing its device: retry soon.
        if (m_state.CaptureActive || m_resumeAfterPlay) {
            m_playbackWatcher.setInterval(WatcherRetryMs);
            m_playbackWatcher.start();
            m_resumeAfterPlay = true;
        }
        return;
    }
    m_playbackWatcher.stop();
    m_engine.Playing = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    setPanelPicture(4, Pictures::SpeakerPlaying);
    while (const int stream = m_engine.StreamInQueue()) {
        m_engine.PlayWave(this, stream);
        m_engine.RemoveStreamFromQueue(stream);
        if (m_engine.OutputMissing) {
            // Its box has been shown; trying again would only show it again.
            m_noOutput = true;
            dropArrivals();
            break;
        }
    }
    QApplication::restoreOverrideCursor();
    m_engine.Playing = false;
    if (!m_loaded) {
        // Closed while playing: nothing resumes and the watcher stays off.
        m_resumeAfterPlay = false;
        return;
    }
    setPanelPicture(4, Pictures::SpeakerIdle);
    setPanelText(2, QStringLiteral("Idle"));
    if (m_resumeAfterPlay && !m_callEnded) {
        StartTalking(false, false);
        m_resumeAfterPlay = false;
    }
    m_playbackWatcher.setInterval(WatcherAfterPlayMs);
    m_playbackWatcher.start();
    m_state.RemoteStopped = false;
}

void TalkWindow::RemoteStartTalk()
{
    setPanelText(2, QStringLiteral("Remote Machine Talking"));
    setPanelPicture(4, Pictures::RemoteTalking);
}

void TalkWindow::RemoteStopTalk()
{
    setPanelText(2, QStringLiteral("Play Message"));
}

QString TalkWindow::panelText(int panel) const
{
    return panel >= 1 && panel <= 4 ? m_panels[size_t(panel - 1)]->text() : QString();
}

int TalkWindow::panelPicture(int panel) const
{
    return panel >= 1 && panel <= 4 ? m_pictures[size_t(panel - 1)] : 0;
}

void TalkWindow::setPanelText(int panel, const QString& text)
{
    m_panels[size_t(panel - 1)]->setText(text);
}

void TalkWindow::setPanelPicture(int panel, int item)
{
    m_pictures[size_t(panel - 1)] = item;
    m_panels[size_t(panel - 1)]->setPixmap(ImgIcons(item).pixmap(16, 16));
}

void TalkWindow::setMeter(int value)
{
    m_levelMeter->setValue(std::clamp(value, m_levelMeter->minimum(), m_levelMeter->maximum()));
}
