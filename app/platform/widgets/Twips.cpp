// SPDX-License-Identifier: GPL-3.0-or-later
#include "Twips.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace Twips {
namespace {
// Supplies the screen whose resolution the conversions use, asked anew on each call, so a change
// of dpi counts from the next one. Without a GUI application the result is null, and dpiX and dpiY
// fall back to 96.
QScreen* screen()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::primaryScreen()
                                                                        : nullptr;
}
// Rounds to the nearest whole number: 100 twips at 96 dpi are 6.67, so 7 pixels, which convert
// back to 105 twips.
int convert(double value, double from, double to)
{
    return int(std::lround(value * to / from));
}
} // namespace

double dpiX()
{
    QScreen* s = screen();
    return s && s->logicalDotsPerInchX() > 0 ? s->logicalDotsPerInchX() : 96.0;
}

double dpiY()
{
    QScreen* s = screen();
    return s && s->logicalDotsPerInchY() > 0 ? s->logicalDotsPerInchY() : 96.0;
}

int toPixelsX(int twips)
{
    return convert(twips, PerInch, dpiX());
}
int toPixelsY(int twips)
{
    return convert(twips, PerInch, dpiY());
}
int fromPixelsX(int pixels)
{
    return convert(pixels, dpiX(), PerInch);
}
int fromPixelsY(int pixels)
{
    return convert(pixels, dpiY(), PerInch);
}
QSize toPixels(int widthTwips, int heightTwips)
{
    return {toPixelsX(widthTwips), toPixelsY(heightTwips)};
}
QPoint toPixelsPoint(int xTwips, int yTwips)
{
    return {toPixelsX(xTwips), toPixelsY(yTwips)};
}

} // namespace Twips
