// SPDX-License-Identifier: GPL-3.0-or-later
#include "IdleCaret.h"

#include <QApplication>
#include <QEvent>

IdleCaret::IdleCaret(QObject* parent) : QObject(parent), m_flashTime(QApplication::cursorFlashTime())
{
    m_still.setSingleShot(true);
    m_still.setInterval(StillAfterMs);
    m_still.setTimerType(Qt::VeryCoarseTimer);
    connect(&m_still, &QTimer::timeout, this, [this] { setBlinking(false); });
    m_still.start();
    qApp->installEventFilter(this);
}

bool IdleCaret::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::FocusIn:
    case QEvent::InputMethod:
        // Restarted for each press; the timer fires once, when the presses stop.
        setBlinking(true);
        m_still.start();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void IdleCaret::setBlinking(bool on)
{
    if (on == m_blinking || m_flashTime <= 0)
        return;
    m_blinking = on;
    // A flash time of 0 shows the caret without blinking; editors follow the change at once.
    QApplication::setCursorFlashTime(on ? m_flashTime : 0);
}
