// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QTimer>

// Lets the text caret blink while the user works and holds it still once no key or button has
// been pressed for a while, as desktop toolkits do: a blinking caret repaints its window twice
// a second, which is nearly all an idle program would otherwise do. The next key press, click
// or focus change makes it blink again.
class IdleCaret : public QObject {
public:
    static constexpr int StillAfterMs = 10000;

    explicit IdleCaret(QObject* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setBlinking(bool on);

    QTimer m_still;
    int m_flashTime = 0; // the platform's blink period
    bool m_blinking = true;
};
