// SPDX-License-Identifier: GPL-3.0-or-later
#include "CaptureGeometry.h"

#include "ScribbleRecord.h"

#include <algorithm>
#include <limits>

namespace {
// Places a surface-sized capture on the screen, axis by axis: centre() picks the centre, area()
// lays the rectangle around it and frame() widens that, so the three agree for equal arguments.
int16_t toInteger(double value)
{
    return int16_t(std::clamp<int64_t>(ScribbleValue::round(value), std::numeric_limits<int16_t>::min(),
                                       std::numeric_limits<int16_t>::max()));
}

// A surface of 600 on a screen of 1920 has the bounds 300 and 1620: 1000 is kept, 1700 becomes
// 300. A surface wider than the screen always gets the low bound.
int16_t axisCentre(int surface, int screen, int16_t wanted)
{
    const int16_t low = toInteger(surface / 2.0);
    const int16_t high = toInteger(screen - surface / 2.0);
    return wanted >= low && wanted <= high ? wanted : low;
}
} // namespace

namespace CaptureGeometry {
QPoint centre(QSize surface, QSize screen, int16_t zoomX, int16_t zoomY)
{
    return QPoint(axisCentre(surface.width(), screen.width(), zoomX),
                  axisCentre(surface.height(), screen.height(), zoomY));
}

QRect area(QSize surface, QSize screen, int16_t zoomX, int16_t zoomY)
{
    const QPoint c = centre(surface, screen, zoomX, zoomY);
    const QPoint topLeft(int(ScribbleValue::round(c.x() - surface.width() / 2.0)),
                         int(ScribbleValue::round(c.y() - surface.height() / 2.0)));
    return QRect(topLeft, surface);
}

QRect frame(QSize surface, QSize screen, int16_t zoomX, int16_t zoomY)
{
    return area(surface, screen, zoomX, zoomY).adjusted(-1, -1, 1, 1);
}
} // namespace CaptureGeometry
