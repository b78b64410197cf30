// SPDX-License-Identifier: GPL-3.0-or-later
#include "ScribbleSurface.h"

#include <QPainter>

#include <algorithm>

namespace {
// A segment clipped to rect (Liang-Barsky); false when none of it lies inside. Done before the
// painter sees it, so coordinates far beyond the fixed-point range of the rasteriser cannot
// wrap around or cost a long walk.
bool clipped(QLineF& segment, const QRectF& rect)
{
    // Points on the segment are x0 + t * dx, y0 + t * dy; t0 to t1 is the stretch still inside
    // after each edge, checked in the order left, right, top, bottom.
    const double x0 = segment.x1(), y0 = segment.y1();
    const double dx = segment.dx(), dy = segment.dy();
    double t0 = 0.0, t1 = 1.0;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x0 - rect.left(), rect.right() - x0, y0 - rect.top(), rect.bottom() - y0};
    for (int i = 0; i < 4; ++i) {
        // Parallel to this edge: either wholly outside it or not cut by it. A zero-length segment
        // takes this path for all four edges.
        if (p[i] == 0.0) {
            if (q[i] < 0.0)
                return false;
            continue;
        }
        // Negative p enters across the edge and raises t0, positive p leaves and lowers t1. From x
        // = -10 to 10 with the left edge at 0, p = -20 and q = -10 give t0 = 0.5, so the result
        // starts at x = 0.
        const double t = q[i] / p[i];
        if (p[i] < 0.0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (t0 > t1)
            return false;
    }
    segment = QLineF(x0 + t0 * dx, y0 + t0 * dy, x0 + t1 * dx, y0 + t1 * dy);
    return true;
}

QPen pen(const QColor& color, int width, Qt::PenJoinStyle join = Qt::RoundJoin)
{
    return QPen(color, width, Qt::SolidLine, Qt::RoundCap, join);
}
} // namespace

QFont ScribbleSurface::defaultFont()
{
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setPointSize(12);
    return f;
}

ScribbleSurface::ScribbleSurface()
{
    // The image is still null here; the clear() inside reset() makes it 1x1, so painters have a
    // target before ensureSize() runs.
    reset();
}

void ScribbleSurface::reset()
{
    penColor = Qt::black;
    fillColor = Qt::black;
    m_penWidth = 4;
    font = defaultFont();
    clear();
}

void ScribbleSurface::ensureSize(QSize size)
{
    // Each dimension grows on its own: a 300x200 image asked for 200x400 becomes 300x400.
    const QSize wanted = m_image.size().expandedTo(size.expandedTo(QSize(1, 1)));
    if (wanted == m_image.size())
        return;
    QImage grown(wanted, QImage::Format_RGB32);
    // A new QImage holds uninitialised pixels, so the area the old image does not cover must be
    // filled.
    grown.fill(background());
    if (!m_image.isNull()) {
        QPainter p(&grown);
        p.drawImage(0, 0, m_image);
    }
    m_image = grown;
}

void ScribbleSurface::clear()
{
    if (m_image.isNull())
        m_image = QImage(QSize(1, 1), QImage::Format_RGB32);
    m_image.fill(background());
}

void ScribbleSurface::setPicture(const QImage& picture)
{
    // The image keeps its size, so a larger picture is cropped at the right and bottom.
    clear();
    QPainter p(&m_image);
    p.drawImage(0, 0, picture);
}

void ScribbleSurface::setPenWidth(int width)
{
    m_penWidth = std::clamp(width, MinPenWidth, MaxPenWidth);
}

void ScribbleSurface::line(QPointF from, QPointF to, const QColor& color, int width)
{
    width = std::clamp(width, MinPenWidth, MaxPenWidth);
    QLineF segment(from, to);
    // The margin keeps strokes whose centre is just off the image but whose edge reaches in. It
    // also hides the round caps at cut ends: width 4 cuts 4 pixels outside, while the cap reaches
    // only 2.
    const QRectF area = QRectF(m_image.rect()).adjusted(-width, -width, width, width);
    if (!clipped(segment, area))
        return;
    QPainter p(&m_image);
    p.setPen(pen(color, width));
    if (segment.p1() == segment.p2())
        p.drawPoint(segment.p1());
    else
        p.drawLine(segment);
}

void ScribbleSurface::rectangle(QPoint a, QPoint b, bool filled)
{
    QPainter p(&m_image);
    // The miter join keeps the corners sharp; the default round join would blunt them on wide
    // pens.
    p.setPen(pen(penColor, m_penWidth, Qt::MiterJoin));
    if (filled)
        p.setBrush(penColor);
    // The corners may come in any order, as when a drag runs up and to the left.
    p.drawRect(QRect(a, b).normalized());
}

void ScribbleSurface::circle(QPointF centre, double radius, bool filled)
{
    QPainter p(&m_image);
    p.setPen(pen(penColor, m_penWidth));
    if (filled)
        p.setBrush(fillColor);
    p.drawEllipse(centre, radius, radius);
}

void ScribbleSurface::text(QPoint topLeft, const QString& text)
{
    QPainter p(&m_image);
    p.setPen(penColor);
    p.setFont(font);
    // Room to the right and below the corner only: the painter clips the rest at the image.
    const QRect box(topLeft, QSize(std::max(1, m_image.width() - topLeft.x()),
                                   std::max(1, m_image.height() - topLeft.y())));
    p.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, text);
}
