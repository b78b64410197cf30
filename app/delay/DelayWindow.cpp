// SPDX-License-Identifier: GPL-3.0-or-later
#include "DelayWindow.h"

#include "Dialogs.h"
#include "FormSetup.h"
#include "TickCount.h"
#include "Twips.h"

#include <QCloseEvent>
#include <QListWidget>
#include <QMenuBar>

// Times a message to the other side and back and shows the milliseconds, newest last. The timer
// drives Timer1_Timer(), which sends what m_probe gives it through the callback; TimeReturn()
// completes the probe and adds a row. load() resets list, interval and probe together, while
// closeEvent() and callEnded() stop the timer. The two flags tell these states apart: after the
// call ends the window stays loaded and its results stay readable, but ticks and replies are
// ignored.
DelayWindow::DelayWindow(Dialogs& dialogs, TickClock& clock, std::function<void(const QString&)> sendCommand,
                         std::function<void(const QString&)> showHelpTopic, QWidget* parent)
    : QMainWindow(parent), m_sendCommand(std::move(sendCommand)), m_showHelpTopic(std::move(showHelpTopic)),
      m_dialogs(dialogs), m_clock(clock)
{
    setObjectName(QStringLiteral("DelayForm"));
    setWindowTitle(QStringLiteral("Delay"));
    setFont(FormSetup::font());

    m_close = menuBar()->addAction(QStringLiteral("&Close"));
    m_timeInterval = menuBar()->addAction(QStringLiteral("&Time Interval"));
    m_help = menuBar()->addAction(QStringLiteral("&Help"));
    connect(m_close, &QAction::triggered, this, &QWidget::close);
    connect(m_timeInterval, &QAction::triggered, this, &DelayWindow::TM_Click);
    connect(m_help, &QAction::triggered, this, [this] {
        // No help topic is opened when the callback was left empty.
        if (m_showHelpTopic)
            m_showHelpTopic(QStringLiteral("Delay"));
    });

    // The list fills the window's inner area, whatever its size.
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("List1"));
    m_list->setAccessibleName(QStringLiteral("Round trips"));
    m_list->setAccessibleDescription(QStringLiteral("The measured round-trip delays, newest last"));
    setCentralWidget(m_list);

    connect(&m_probeTimer, &QTimer::timeout, this, &DelayWindow::Timer1_Timer);
    resize(Twips::toPixels(6150, 2160));
}

DelayWindow::~DelayWindow() = default;

void DelayWindow::open()
{
    // Opening during a running measurement must not clear the list, so load() runs only for a
    // closed window or an ended call.
    if (!m_loaded || m_callEnded)
        load();
    FormSetup::bringToFront(*this);
}

void DelayWindow::load()
{
    m_loaded = true;
    m_callEnded = false;
    // The text form of DefaultIntervalMs, offered by the interval box; the two have to be changed
    // together.
    m_delaySeconds = QStringLiteral("5");
    m_probe.DelayReady = true;
    m_list->clear();
    m_probeTimer.setInterval(DefaultIntervalMs);
    m_probeTimer.start();
}

void DelayWindow::callEnded()
{
    if (!m_loaded || m_callEnded)
        return;
    // m_loaded stays set, so isLoaded() still holds and the next open() sees that it must load
    // afresh.
    m_callEnded = true;
    m_probeTimer.stop();
    m_list->addItem(QStringLiteral("(The call has ended.)"));
    m_list->scrollToBottom();
}

void DelayWindow::closeEvent(QCloseEvent* event)
{
    // DelayReady keeps its value; the next load sets it again.
    m_loaded = false;
    m_callEnded = false;
    // The window object outlives its closing, so the timer would otherwise go on ticking.
    m_probeTimer.stop();
    event->accept();
}

void DelayWindow::Timer1_Timer()
{
    if (!m_loaded || m_callEnded)
        return;
    // probe() clears DelayReady when it gives a body, so later ticks send nothing until
    // TimeReturn() or load() sets it again.
    if (const auto body = m_probe.probe(m_clock.GetTickCount()); body && m_sendCommand)
        m_sendCommand(*body);
}

void DelayWindow::TimeReturn(const QString& argument)
{
    if (!m_loaded || m_callEnded)
        return;
    // The reply returns the tick count that was sent: 5000 received at 5120 lists 120. An argument
    // that is no 32-bit integer adds no row.
    const auto roundTrip = m_probe.complete(argument, m_clock.GetTickCount());
    if (!roundTrip)
        return;
    m_list->addItem(QString::number(*roundTrip));
    // Moves the current row to the newest entry; the selection this makes is cleared again below.
    m_list->setCurrentRow(m_list->count() - 1);
    m_list->scrollToBottom();
    m_list->clearSelection();
}

void DelayWindow::TM_Click()
{
    const QString answer = m_dialogs.inputBox(QStringLiteral("Enter Time Interval in seconds:"),
                                              QStringLiteral("Velnaro"), m_delaySeconds, this);
    const auto ms = DelayProbe::intervalMs(answer);
    // Negative, too large and non-numeric entries end here, with the old interval and its text
    // unchanged.
    if (!ms) {
        m_dialogs.messageBox(QStringLiteral("Numerical Value required"), QStringLiteral("Warning"),
                             Dialogs::Icon::Warning, Dialogs::Buttons::Ok, this);
        return;
    }
    // Kept as typed, not as milliseconds, since the box shows it again.
    m_delaySeconds = answer;
    // An outstanding probe stays outstanding; only the cycle's length changes. An interval of
    // 0 stops the probes (a Qt timer at 0 would fire on every pass) until another is entered.
    if (*ms == 0) {
        m_probeTimer.stop();
        return;
    }
    m_probeTimer.setInterval(*ms);
    // After a 0 the timer is idle and has to be started; once the call has ended the new interval
    // is set but nothing runs.
    if (!m_probeTimer.isActive() && !m_callEnded)
        m_probeTimer.start();
}
