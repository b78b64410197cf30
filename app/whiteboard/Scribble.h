// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ScribbleBoard.h"
#include "ScribbleLink.h"

#include <QMainWindow>

#include <array>

class QAction;
class QButtonGroup;
class QLabel;
class QToolButton;
class ScribbleCanvas;
class ScribbleChannel;

// The whiteboard window "Scribble". One instance lives for the whole run: closing it runs the
// unload steps and hides it, opening it again loads it afresh. The drawing, the protocol and
// the replay are the board's; this window lays out the controls and hands their events on.
class Scribble : public QMainWindow, private ScribbleLink {
    Q_OBJECT
public:
    explicit Scribble(ScribbleChannel& channel, QWidget* parent = nullptr);
    ~Scribble() override;

    // Loads the window when it is closed and shows it.
    void open();
    bool isLoaded() const { return m_loaded; }

    ScribbleBoard& board() { return m_board; }
    const ScribbleBoard& board() const { return m_board; }

    // Tool-bar click on tool 1 to 6, as the user's (asks "Enter Text" for tool 2).
    void selectTool(int tool);

    // Initial outer size in twips.
    static constexpr int WidthTwips = 5295;
    static constexpr int HeightTwips = 2400;
    static constexpr int ToolbarTwips = 1170;

    QWidget* Toolbar1 = nullptr;
    std::array<QToolButton*, 7> ToolButtons{};
    ScribbleCanvas* Picture1 = nullptr;
    QLabel* StatusPanel = nullptr;
    QAction* CLSSCR = nullptr;
    QAction* Paste = nullptr;
    QAction* Copy = nullptr;
    QAction* MyFont = nullptr;
    QAction* MyColor = nullptr;
    QAction* Thckness = nullptr;
    QAction* CSettings = nullptr;
    QAction* AutoCapture1 = nullptr;
    QAction* Capture = nullptr;
    QAction* SendPicture = nullptr;
    QAction* Close = nullptr;
    QAction* Help = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void load();
    void buildMenus();
    void buildToolbar();
    void chooseColor();
    void chooseThickness();
    void chooseFont();
    void copySurface();
    void pasteSurface();

    // ScribbleLink
    void SendScribbleRecord(const ScribbleRecord& record) override;
    QSize maxWindowTwips() const override;
    bool resizeWindowTwips(QSize size) override;
    void surfaceChanged() override;

    ScribbleChannel& m_channel;
    ScribbleBoard m_board;
    QButtonGroup* m_tools = nullptr;
    bool m_loaded = false;
};
