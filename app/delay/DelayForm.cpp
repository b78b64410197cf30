// SPDX-License-Identifier: GPL-3.0-or-later
#include "DelayForm.h"

#include "Dialogs.h"
#include "FormSetup.h"
#include "TickCount.h"
#include "Twips.h"

#include <QCloseEvent>
#include <QListWidget>
#include <QMenuBar>

// Measures the round trip of a call and lists the results in a small window. Each timer tick asks
// m_probe for a message carrying the current tick count and sends it; the reply's argument comes
// back through TimeReturn(), which lists the difference. Only one probe is out at a time, so the
// next waits for a reply or for load(). Ticks and replies count only while m_loaded is set and
// m_callEnded is not.
DelayForm::DelayForm(Dialogs& dialogs, TickClock& clock, std::function<void(const QString&)> sendCommand,
                     std::function<void(const QString&)> showHelpTopic, QWidget* parent)
    : QMainWindow(parent), m_sendCommand(std::move(sendCommand)), m_showHelpTopic(std::move(showHelpTopic)),
      m_dialogs(dialogs), m_clock(clock)
{
    setObjectName(QStringLiteral("DelayForm"));
    setWindowTitle(QStringLiteral("Delay"));
    setFont(FormSetup::font());

    Close = menuBar()->addAction(QStringLiteral("&Close"));
    TM = menuBar()->addAction(QStringLiteral("&Time Interval"));
    Help = menuBar()->addAction(QStringLiteral("&Help"));
    connect(Close, &QAction::triggered, this, &QWidget::close);
    connect(TM, &QAction::triggered, this, &DelayForm::TM_Click);
    connect(Help, &QAction::triggered, this, [this] {
        // The callback may be empty, and calling an empty std::function throws.
        if (m_showHelpTopic)
            m_showHelpTopic(QStringLiteral("Delay"));
    });

    // The list fills the window's inner area, whatever its size.
    List1 = new QListWidget(this);
    List1->setObjectName(QStringLiteral("List1"));
    List1->setAccessibleName(QStringLiteral("Round trips"));
    List1->setAccessibleDescription(QStringLiteral("The measured round-trip delays, newest last"));
    setCentralWidget(List1);

    connect(&Timer1, &QTimer::timeout, this, &DelayForm::Timer1_Timer);
    resize(Twips::toPixels(6150, 2160));
}

DelayForm::~DelayForm() = default;

void DelayForm::open()
{
    // A window that is still measuring is only raised and keeps its list; a closed one, or one
    // whose call ended, starts over.
    if (!m_loaded || m_callEnded)
        load();
    FormSetup::bringToFront(*this);
}

void DelayForm::load()
{
    m_loaded = true;
    m_callEnded = false;
    DelaySeconds = QStringLiteral("5");
    // Forgets a probe that was never answered; otherwise no tick would send another.
    m_probe.DelayReady = true;
    List1->clear();
    Timer1.setInterval(DefaultIntervalMs);
    Timer1.start();
}

void DelayForm::callEnded()
{
    // Also keeps a second notice from adding the line twice.
    if (!m_loaded || m_callEnded)
        return;
    m_callEnded = true;
    Timer1.stop();
    List1->addItem(QStringLiteral("(The call has ended.)"));
    List1->scrollToBottom();
}

void DelayForm::closeEvent(QCloseEvent* event)
{
    // DelayReady keeps its value; the next load sets it again.
    m_loaded = false;
    m_callEnded = false;
    Timer1.stop();
    event->accept();
}

void DelayForm::Timer1_Timer()
{
    if (!m_loaded || m_callEnded)
        return;
    // Gives nothing while a probe is unanswered: with 1 second ticks and a 3 second round trip,
    // the two ticks in between send nothing.
    if (const auto body = m_probe.probe(m_clock.GetTickCount()); body && m_sendCommand)
        m_sendCommand(*body);
}

void DelayForm::TimeReturn(const QString& argument)
{
    if (!m_loaded || m_callEnded)
        return;
    // Sent at 1000 and back at 1045 gives 45. A malformed argument lists nothing but still lets
    // the next probe go.
    const auto roundTrip = m_probe.complete(argument, m_clock.GetTickCount());
    if (!roundTrip)
        return;
    List1->addItem(QString::number(*roundTrip));
    List1->setCurrentRow(List1->count() - 1);
    List1->scrollToBottom();
    // Making the row current also selected it; the list should show no highlight.
    List1->clearSelection();
}

void DelayForm::TM_Click()
{
    const QString answer = m_dialogs.inputBox(QStringLiteral("Enter Time Interval in seconds:"),
                                              QStringLiteral("Velnaro"), DelaySeconds, this);
    // "2.5" gives 2500; "66" would be 66000, above the limit of 65535, and gets the warning, as
    // does an empty answer.
    const auto ms = DelayProbe::intervalMs(answer);
    if (!ms) {
        m_dialogs.messageBox(QStringLiteral("Numerical Value required"), QStringLiteral("Warning"),
                             Dialogs::Icon::Warning, Dialogs::Buttons::Ok, this);
        return;
    }
    // Stored only once it is valid, so the next box offers the last accepted text.
    DelaySeconds = answer;
    // An outstanding probe stays outstanding; only the cycle's length changes. An interval of
    // 0 stops the probes (a Qt timer at 0 would fire on every pass) until another is entered.
    if (*ms == 0) {
        Timer1.stop();
        return;
    }
    Timer1.setInterval(*ms);
    // Restarts a timer that an earlier 0 had stopped, but not after the call has ended.
    if (!Timer1.isActive() && !m_callEnded)
        Timer1.start();
}
