// SPDX-License-Identifier: GPL-3.0-or-later
#include "LMessage.h"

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

LMessage::LMessage(ProgramState& state, WaveStream& engine, Hooks hooks, QWidget* parent)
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
    RMessage = new QPushButton(QStringLiteral("Remote Message"), central);
    RMessage->setObjectName(QStringLiteral("RMessage"));
    LVMessage = new QPushButton(QStringLiteral("Leave a Message"), central);
    LVMessage->setObjectName(QStringLiteral("LVMessage"));
    for (QPushButton* b : {RMessage, LVMessage}) {
        b->setIconSize(QSize(32, 32));
        b->setMinimumHeight(FormSetup::twipsSize(0, 700).height());
        row->addWidget(b);
    }
    connect(RMessage, &QPushButton::clicked, this, &LMessage::RMessage_Click);
    connect(LVMessage, &QPushButton::clicked, this, &LMessage::LVMessage_Click);
    setCentralWidget(central);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    m_panel1 = new QLabel(StatusBar1);
    m_panel2 = new QLabel(StatusBar1);
    m_panel3 = new QLabel(QStringLiteral("Idle"), StatusBar1);
    StatusBar1->addWidget(m_panel1);
    StatusBar1->addWidget(m_panel2);
    StatusBar1->addWidget(m_panel3, 1);
    setStatusBar(StatusBar1);

    FormSetup::closeOnEscape(*this);
    Timer2.setInterval(StartTimerMs);
    connect(&Timer2, &QTimer::timeout, this, &LMessage::Timer2_Timer);
    // As wide as designed, and as large as the captions and pictures need, which change while
    // it is open ("Stop Recording").
    central->setMinimumWidth(FormSetup::twipsSize(5400, 0).width());
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

LMessage::~LMessage()
{
    m_engine.Recording = false;
}

void LMessage::open()
{
    if (!m_loaded)
        load();
    if (std::exchange(m_callEnded, false)) {
        RMessage->setEnabled(true);
        LVMessage->setEnabled(true);
        m_panel3->setText(QStringLiteral("Idle"));
    }
    FormSetup::bringToFront(*this);
}

void LMessage::load()
{
    m_loaded = true;
    setWindowIcon(ImgIcons(Pictures::MessagePicture));
    RMessage->setIcon(ImgIcons(Pictures::MessagePicture));
    LVMessage->setIcon(ImgIcons(Pictures::TalkPicture));
    LVMessage->setText(QStringLiteral("Leave a Message"));
    m_state.CaptureActive = false;
    m_engine.Talking = false;
    setRecordingPicture(false);
    setGreetingPlaying(false);
    m_panel3->setText(QStringLiteral("Idle"));
    if (QScreen* s = screen())
        move(s->availableGeometry().center() - QPoint(width() / 2, height() / 2));
}

void LMessage::callEnded()
{
    if (!m_loaded || m_callEnded)
        return;
    m_callEnded = true;
    if (m_state.CaptureActive || Timer2.isActive()) {
        m_engine.Recording = false;
        Timer2.stop();
        m_state.CaptureActive = false;
    }
    LVMessage->setText(QStringLiteral("Leave a Message"));
    setRecordingPicture(false);
    RMessage->setEnabled(false);
    LVMessage->setEnabled(false);
    setStatusText(QStringLiteral("The call has ended"));
}

void LMessage::setRecordingPicture(bool recording)
{
    m_panel1->setPixmap(
        ImgIcons(recording ? Pictures::TalkPicture : Pictures::MicIdle).pixmap(PanelPicture, PanelPicture));
}

void LMessage::setGreetingPlaying(bool playing)
{
    m_panel2->setPixmap(ImgIcons(playing ? Pictures::SpeakerPlaying : Pictures::SpeakerIdle)
                            .pixmap(PanelPicture, PanelPicture));
    StatusBar1->repaint();
}

void LMessage::setStatusText(const QString& text)
{
    m_panel3->setText(text);
    StatusBar1->repaint();
}

QString LMessage::statusText() const
{
    return m_panel3->text();
}

bool LMessage::recording() const
{
    // Waiting for the answerer's go-ahead counts as recording: a second press must not ask for
    // a second message. So does the capture loop's last slice after a stop.
    return m_state.CaptureActive || Timer2.isActive();
}

void LMessage::RMessage_Click()
{
    if (m_hooks.sendCommand)
        m_hooks.sendCommand(QStringLiteral("SendMessage"));
}

void LMessage::LVMessage_Click()
{
    if (!recording()) {
        m_state.CaptureStarted = true;
        Timer2.start();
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
    Timer2.stop();
    LVMessage->setText(QStringLiteral("Leave a Message"));
    setRecordingPicture(false);
}

void LMessage::Timer2_Timer()
{
    if (m_state.CaptureStarted)
        return;
    LVMessage->setText(QStringLiteral("Stop Recording"));
    setRecordingPicture(true);
    StatusBar1->repaint();
    m_state.CaptureActive = true;
    m_state.CaptureStarted = true;
    Timer2.stop();
    m_engine.Recording = true;
    // Runs until the stop button or the window's close clears Recording; this window may be
    // closed from inside, so nothing of it is touched afterwards without a guard.
    QPointer<LMessage> alive(this);
    m_engine.RecordWave();
    if (!alive || !m_loaded || m_callEnded)
        return; // closed or hung up meanwhile: the channel is gone, nothing is finished
    m_state.CaptureActive = false;
    LVMessage->setText(QStringLiteral("Leave a Message"));
    setRecordingPicture(false);
    // Every slice is out now. When all of them were acknowledged during the loop's last waits,
    // no later acknowledgement will finish the message, so it is finished here.
    if (m_state.BytesIn == m_state.BytesOut && m_hooks.sendCommand)
        m_hooks.sendCommand(QStringLiteral("FinishLeaveMessage"));
}

void LMessage::channelClosed()
{
    m_engine.Recording = false;
    Timer2.stop();
    m_state.CaptureActive = false;
    LVMessage->setText(QStringLiteral("Leave a Message"));
    setRecordingPicture(false);
    setStatusText(QStringLiteral("The answering machine has closed the connection"));
}

void LMessage::closeEvent(QCloseEvent* event)
{
    if (m_state.CaptureActive || Timer2.isActive()) {
        m_engine.Recording = false;
        Timer2.stop();
        m_state.CaptureActive = false;
    }
    m_loaded = false;
    if (std::exchange(m_callEnded, false)) {
        RMessage->setEnabled(true);
        LVMessage->setEnabled(true);
    }
    event->accept();
    if (m_hooks.closeChannel)
        m_hooks.closeChannel();
}
