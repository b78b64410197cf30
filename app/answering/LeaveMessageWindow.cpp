// SPDX-License-Identifier: GPL-3.0-or-later
#include "LeaveMessageWindow.h"

#include <FormSetup.h>
#include <PictureLists.h>
#include <ProgramState.h>
#include <WaveStream.h>

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QToolBar>

#include <utility>

namespace {
constexpr int StartTimerMs = 500;
constexpr int PanelPicture = 16;
} // namespace

LeaveMessageWindow::LeaveMessageWindow(ProgramState& state, WaveStream& engine, Hooks hooks, QWidget* parent)
    : QMainWindow(parent), m_state(state), m_engine(engine), m_hooks(std::move(hooks))
{
    setObjectName(QStringLiteral("LMessage"));
    setWindowTitle(QStringLiteral("Leave a Message"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setFont(FormSetup::font());

    FormSetup::addHelpCloseToolbar(*this, [this] {
        if (m_hooks.showHelpTopic)
            m_hooks.showHelpTopic(QStringLiteral("Leave a Message on a Remote Answering Machine"));
    });

    auto* central = new QWidget(this);
    auto* row = new QHBoxLayout(central);
    m_remoteMessage = new QPushButton(QStringLiteral("Remote Message"), central);
    m_remoteMessage->setObjectName(QStringLiteral("RMessage"));
    m_leaveMessage = new QPushButton(QStringLiteral("Leave a Message"), central);
    m_leaveMessage->setObjectName(QStringLiteral("LVMessage"));
    for (QPushButton* b : {m_remoteMessage, m_leaveMessage}) {
        b->setIconSize(QSize(32, 32));
        b->setMinimumHeight(FormSetup::twipsSize(0, 700).height());
        row->addWidget(b);
    }
    connect(m_remoteMessage, &QPushButton::clicked, this, &LeaveMessageWindow::RMessage_Click);
    connect(m_leaveMessage, &QPushButton::clicked, this, &LeaveMessageWindow::LVMessage_Click);
    setCentralWidget(central);

    m_statusBar = new QStatusBar(this);
    m_statusBar->setObjectName(QStringLiteral("StatusBar1"));
    m_panel1 = new QLabel(m_statusBar);
    m_panel2 = new QLabel(m_statusBar);
    m_panel3 = new QLabel(QStringLiteral("Idle"), m_statusBar);
    m_statusBar->addWidget(m_panel1);
    m_statusBar->addWidget(m_panel2);
    m_statusBar->addWidget(m_panel3, 1);
    setStatusBar(m_statusBar);

    FormSetup::closeOnEscape(*this);
    m_recordingStarter.setInterval(StartTimerMs);
    connect(&m_recordingStarter, &QTimer::timeout, this, &LeaveMessageWindow::Timer2_Timer);
    // As wide as designed, and as large as the captions and pictures need, which change while
    // it is open ("Stop Recording").
    central->setMinimumWidth(FormSetup::twipsSize(5400, 0).width());
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

LeaveMessageWindow::~LeaveMessageWindow()
{
    m_engine.Recording = false;
}

void LeaveMessageWindow::open()
{
    if (!m_loaded)
        load();
    if (std::exchange(m_callEnded, false)) {
        m_remoteMessage->setEnabled(true);
        m_leaveMessage->setEnabled(true);
        m_panel3->setText(QStringLiteral("Idle"));
    }
    FormSetup::bringToFront(*this);
}

void LeaveMessageWindow::load()
{
    m_loaded = true;
    setWindowIcon(ImgIcons(Pictures::MessagePicture));
    m_remoteMessage->setIcon(ImgIcons(Pictures::MessagePicture));
    m_leaveMessage->setIcon(ImgIcons(Pictures::TalkPicture));
    m_leaveMessage->setText(QStringLiteral("Leave a Message"));
    m_state.CaptureActive = false;
    m_engine.Talking = false;
    setRecordingPicture(false);
    setGreetingPlaying(false);
    m_panel3->setText(QStringLiteral("Idle"));
    if (QScreen* s = screen())
        move(s->availableGeometry().center() - QPoint(width() / 2, height() / 2));
}

void LeaveMessageWindow::callEnded()
{
    if (!m_loaded || m_callEnded)
        return;
    m_callEnded = true;
    if (m_state.CaptureActive || m_recordingStarter.isActive()) {
        m_engine.Recording = false;
        m_recordingStarter.stop();
        m_state.CaptureActive = false;
    }
    m_leaveMessage->setText(QStringLiteral("Leave a Message"));
    setRecordingPicture(false);
    m_remoteMessage->setEnabled(false);
    m_leaveMessage->setEnabled(false);
    setStatusText(QStringLiteral("The call has ended"));
}

void LeaveMessageWindow::setRecordingPicture(bool recording)
{
    m_panel1->setPixmap(
        ImgIcons(recording ? Pictures::TalkPicture : Pictures::MicIdle).pixmap(PanelPicture, PanelPicture));
}

void LeaveMessageWindow::setGreetingPlaying(bool playing)
{
    m_panel2->setPixmap(ImgIcons(playing ? Pictures::SpeakerPlaying : Pictures::SpeakerIdle)
                            .pixmap(PanelPicture, PanelPicture));
    m_statusBar->repaint();
}

void LeaveMessageWindow::setStatusText(const QString& text)
{
    m_panel3->setText(text);
    m_statusBar->repaint();
}

QString LeaveMessageWindow::statusText() const
{
    return m_panel3->text();
}

bool LeaveMessageWindow::recording() const
{
    // Waiting for the answerer's go-ahead counts as recording: a second press must not ask for
    // a second message. So does the capture loop's last slice after a stop.
    return m_state.CaptureActive || m_recordingStarter.isActive();
}

void LeaveMessageWindow::RMessage_Click()
{
    if (m_hooks.sendCommand)
        m_hooks.sendCommand(QStringLiteral("SendMessage"));
}

void LeaveMessageWindow::LVMessage_Click()
{
    if (!recording()) {
        m_state.CaptureStarted = true;
        m_recordingStarter.start();
        m_state.BytesOut = 0;
        m_state.BytesIn = 0;
        if (m_hooks.sendCommand)
            m_hooks.sendCommand(QStringLiteral("FirstLeaveMessage"));
        return;
    }
    // The capture loop sends the slice in hand and stops. Recording counts as active until it
    // has: an acknowledgement arriving before that last slice is sent must not finish the message
    // without it.
    m_engine.Recording = false;
    m_recordingStarter.stop();
    m_leaveMessage->setText(QStringLiteral("Leave a Message"));
    setRecordingPicture(false);
}

void LeaveMessageWindow::Timer2_Timer()
{
    if (m_state.CaptureStarted)
        return;
    m_leaveMessage->setText(QStringLiteral("Stop Recording"));
    setRecordingPicture(true);
    m_statusBar->repaint();
    m_state.CaptureActive = true;
    m_state.CaptureStarted = true;
    m_recordingStarter.stop();
    m_engine.Recording = true;
    // Runs until the stop button or the window's close clears Recording; this window may be
    // closed from inside, so nothing of it is touched afterwards without a guard.
    QPointer<LeaveMessageWindow> alive(this);
    m_engine.RecordWave();
    if (!alive || !m_loaded || m_callEnded)
        return; // closed or hung up meanwhile: the channel is gone, nothing is finished
    m_state.CaptureActive = false;
    m_leaveMessage->setText(QStringLiteral("Leave a Message"));
    setRecordingPicture(false);
    // Every slice is out now. When all of them were acknowledged during the loop's last waits,
    // no later acknowledgement will finish the message, so it is finished here.
    if (m_state.BytesIn == m_state.BytesOut && m_hooks.sendCommand)
        m_hooks.sendCommand(QStringLiteral("FinishLeaveMessage"));
}

void LeaveMessageWindow::channelClosed()
{
    m_engine.Recording = false;
    m_recordingStarter.stop();
    m_state.CaptureActive = false;
    m_leaveMessage->setText(QStringLiteral("Leave a Message"));
    setRecordingPicture(false);
    setStatusText(QStringLiteral("The answering machine has closed the connection"));
}

void LeaveMessageWindow::closeEvent(QCloseEvent* event)
{
    if (m_state.CaptureActive || m_recordingStarter.isActive()) {
        m_engine.Recording = false;
        m_recordingStarter.stop();
        m_state.CaptureActive = false;
    }
    m_loaded = false;
    if (std::exchange(m_callEnded, false)) {
        m_remoteMessage->setEnabled(true);
        m_leaveMessage->setEnabled(true);
    }
    event->accept();
    if (m_hooks.closeChannel)
        m_hooks.closeChannel();
}
