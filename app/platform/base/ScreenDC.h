// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QSize>
#include <QString>

// The drawing context of the whole screen that screen capture reads: ScreenHDC takes a picture
// of the screen, pixel for pixel, and ScreenRelease gives it back. The picture is grabbed through
// the display server; one that refuses grabs (a desktop that allows none without a portal, a
// platform without a screen) gives a null picture and says why. Tests give their own screen.
class ScreenDC {
public:
    virtual ~ScreenDC() = default;

    // The screen's size in pixels (an empty size when there is no screen).
    virtual QSize screenSize() const;
    // The whole screen, screenSize() large; null with the reason when it cannot be had.
    virtual QImage ScreenHDC(QString* error);
    void ScreenRelease(QImage& dc) { dc = QImage(); }
};
