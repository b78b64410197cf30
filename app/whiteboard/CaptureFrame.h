// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QRect>
#include <QWidget>

// The capture frame on the screen: a one-pixel outline in a window of its own that stays on top,
// has no border and lets every click through. Composited desktops do not let a program invert
// the pixels of the screen itself, so the frame is shown by one toggle and taken away by the next,
// which leaves the screen as it was.
class CaptureFrame : public QWidget {
    Q_OBJECT
public:
    explicit CaptureFrame(QWidget* parent = nullptr);

    // Shows the outline of rect (screen pixels) when none is shown, else removes it.
    void toggle(const QRect& rect);

protected:
    void paintEvent(QPaintEvent* event) override;
};
