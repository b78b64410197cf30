// SPDX-License-Identifier: GPL-3.0-or-later
#include "ScreenDC.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

// Takes the picture of the primary screen and brings it to the size screenSize reports. That call
// is virtual, so an override also sets the size of the grab.
QSize ScreenDC::screenSize() const
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().size() : QSize();
}

QImage ScreenDC::ScreenHDC(QString* error)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        *error = QStringLiteral("there is no screen");
        return {};
    }
    QImage image = screen->grabWindow(0).toImage();
    if (image.isNull()) {
        *error = QStringLiteral("the display server (%1) refuses screen grabs")
                     .arg(QGuiApplication::platformName());
        return {};
    }
    // The grab is in device pixels; capture works in the screen's own pixels.
    const QSize size = screenSize();
    // At a device pixel ratio of 2, a 1920x1080 screen is grabbed as 3840x2160 and scaled back
    // down here.
    if (image.size() != size)
        image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    image.setDevicePixelRatio(1.0);
    return image;
}
