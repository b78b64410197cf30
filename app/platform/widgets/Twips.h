// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPoint>
#include <QSize>

// Window sizes and positions are given in twips (1440 per inch); these convert them to device-
// independent pixels at the primary screen's logical resolution (96 dpi when there is no screen).
namespace Twips {

inline constexpr int PerInch = 1440;

double dpiX();
double dpiY();
int toPixelsX(int twips);
int toPixelsY(int twips);
int fromPixelsX(int pixels);
int fromPixelsY(int pixels);
QSize toPixels(int widthTwips, int heightTwips);
QPoint toPixelsPoint(int xTwips, int yTwips);

} // namespace Twips
