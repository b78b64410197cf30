// SPDX-License-Identifier: GPL-3.0-or-later
#include "StartupActions.h"

#include "MainWindow.h"

#include <CallCore.h>
#include <CallSession.h>
#include <TalkService.h>
#include <TalkWindow.h>

#include <QAction>
#include <QTimer>

StartupActions::StartupActions(MainWindow& window, CallSession& session, const Options& options,
                               QObject* parent)
    : QObject(parent), m_window(window), m_session(session)
{
    // Queued: each acts from the event loop, never inside the handler or wait that announced it.
    if (options.talk) {
        connect(&session.talk(), &TalkService::opened, this, &StartupActions::senseVoice,
                Qt::QueuedConnection);
        if (options.call)
            m_callUp = connect(&session.core().lifecycle(), &CallLifecycle::callUp, this,
                               &StartupActions::pressTalk, Qt::QueuedConnection);
    }
    if (options.server)
        QTimer::singleShot(0, this, [this] {
            if (!m_window.serverOptionTicked())
                m_window.ServerToggle();
        });
    if (options.call)
        QTimer::singleShot(0, this, [this, host = *options.call] { placeCall(host); });
    if (options.answeringMachine)
        QTimer::singleShot(0, &window, &MainWindow::OpenAnsweringMachine);
}

void StartupActions::placeCall(const QString& host)
{
    CallView& view = m_window;
    view.setHostNameText(host);
    view.setIPAddressText(QString());
    // A button that is not enabled (no host typed) cannot be pressed.
    if (view.isControlEnabled(CallView::Control::ActionButton))
        m_session.core().ActionButton_Click();
}

void StartupActions::pressTalk()
{
    // Once, for the call placed at start; not when the peer has opened talking already.
    disconnect(m_callUp);
    if (!m_session.talk().isOpen() && m_window.isControlEnabled(CallView::Control::TalkBut))
        m_session.core().TalkBut_Click();
}

void StartupActions::senseVoice()
{
    if (m_session.talk().isOpen())
        m_session.talk().window()->voiceSenseAction()->trigger();
}
