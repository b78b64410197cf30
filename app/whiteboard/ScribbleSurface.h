// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QLineF>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <QString>

// The drawing surface Picture1 without its widget: the persistent image that survives
// repainting, and the surface's own pen colour, fill colour, pen width and font, which are the
// local user's. Coordinates are surface pixels; drawing outside the image is clipped.
class ScribbleSurface {
public:
    static QColor background() { return QColor(192, 192, 192); }
    static QFont defaultFont();
    // Pen widths the surface accepts; others are clamped into this range.
    static constexpr int MinPenWidth = 1;
    static constexpr int MaxPenWidth = 64;

    ScribbleSurface();

    // Back to a fresh surface: grey, black pen of width 4, default font, nothing drawn.
    void reset();
    // The image covers at least size; it grows but never shrinks, so what was drawn outside a
    // smaller window comes back when it grows again.
    void ensureSize(QSize size);
    const QImage& image() const { return m_image; }

    // Clears the whole image to the background.
    void clear();
    // Replaces the content with picture at the top left corner, background elsewhere.
    void setPicture(const QImage& picture);

    void line(QPointF from, QPointF to, const QColor& color, int width);
    // Rectangle between two corners; filled uses the pen colour, as the shape tools do.
    void rectangle(QPoint a, QPoint b, bool filled);
    // Circle outline in the pen colour; filled also fills it with the fill colour.
    void circle(QPointF centre, double radius, bool filled);
    // Text with its top left corner at topLeft, in the surface's font and pen colour.
    void text(QPoint topLeft, const QString& text);

    QColor penColor = Qt::black;
    QColor fillColor = Qt::black;
    int penWidth() const { return m_penWidth; }
    void setPenWidth(int width);
    QFont font;

private:
    QImage m_image;
    int m_penWidth = 4;
};
