// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class ScribbleBoard;

// Picture1: paints the board's persistent image, with the rubber band of a shape drag over it,
// and hands the mouse to the board.
class ScribbleCanvas : public QWidget {
    Q_OBJECT
public:
    explicit ScribbleCanvas(ScribbleBoard& board, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    ScribbleBoard& m_board;
};
