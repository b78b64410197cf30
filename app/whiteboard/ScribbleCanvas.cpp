// SPDX-License-Identifier: GPL-3.0-or-later
#include "ScribbleCanvas.h"

#include "ScribbleBoard.h"

#include <QMouseEvent>
#include <QPainter>

// Shows the board's image and passes resizes and mouse positions on to the board. It holds no
// drawing state of its own: each paint reads the image, the rubber band and the pen afresh from
// the board.
ScribbleCanvas::ScribbleCanvas(ScribbleBoard& board, QWidget* parent) : QWidget(parent), m_board(board)
{
    // With this attribute Qt does not clear the widget before a paint, so paintEvent has to fill
    // the whole exposed rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void ScribbleCanvas::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    p.fillRect(event->rect(), ScribbleSurface::background());
    p.drawImage(0, 0, m_board.surface().image());
    if (const auto band = m_board.rubberBand()) {
        const ScribbleSurface& s = m_board.surface();
        p.setPen(QPen(s.penColor, s.penWidth(), Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin));
        p.setBrush(Qt::NoBrush);
        p.drawRect(*band);
    }
}

void ScribbleCanvas::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_board.surfaceResized(size());
}

void ScribbleCanvas::mousePressEvent(QMouseEvent* event)
{
    m_board.mousePress(event->position());
}

void ScribbleCanvas::mouseMoveEvent(QMouseEvent* event)
{
    m_board.mouseMove(event->position());
}

void ScribbleCanvas::mouseReleaseEvent(QMouseEvent* event)
{
    m_board.mouseRelease(event->position());
}
