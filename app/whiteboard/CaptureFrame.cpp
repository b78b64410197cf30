// SPDX-License-Identifier: GPL-3.0-or-later
#include "CaptureFrame.h"

#include <QPainter>
#include <QRegion>

CaptureFrame::CaptureFrame(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus |
                          Qt::X11BypassWindowManagerHint)
{
    setObjectName(QStringLiteral("CaptureFrame"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_ShowWithoutActivating);
}

void CaptureFrame::toggle(const QRect& rect)
{
    if (isVisible()) {
        hide();
        return;
    }
    setGeometry(rect);
    // Only the outline belongs to the window: what lies inside stays visible and clickable.
    const QRect all(QPoint(0, 0), rect.size());
    setMask(QRegion(all).subtracted(QRegion(all.adjusted(1, 1, -1, -1))));
    show();
}

void CaptureFrame::paintEvent(QPaintEvent*)
{
    // Dashes of black and white show on any background, as an inverted line does.
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    QPen pen(Qt::black, 1, Qt::CustomDashLine);
    pen.setDashPattern({4, 4});
    p.setPen(pen);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}
