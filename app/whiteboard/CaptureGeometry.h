// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

#include <cstdint>

// Where a screen capture of the surface's size is taken, all in screen pixels. A wanted centre
// is used when the whole area fits around it; otherwise the centre falls back to the low bound
// on that axis (half the surface), so the area touches the left or top edge of the screen, also
// when the wanted centre lay beyond the right or bottom edge. The bounds are rounded to 16-bit
// whole numbers first, as the centre itself is one.
namespace CaptureGeometry {
// The centre actually used.
QPoint centre(QSize surface, QSize screen, int16_t zoomX, int16_t zoomY);
// The area copied one to one into the surface: top left corner at the centre less half the
// surface (rounded), the surface's size.
QRect area(QSize surface, QSize screen, int16_t zoomX, int16_t zoomY);
// The capture frame shown on the screen: the area grown by one pixel on every side.
QRect frame(QSize surface, QSize screen, int16_t zoomX, int16_t zoomY);
} // namespace CaptureGeometry
