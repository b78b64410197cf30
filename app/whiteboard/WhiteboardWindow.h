// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ScribbleBoard.h"
#include "ScribbleLink.h"
#include "ScribblePictures.h"

#include <ThrottledPanel.h>

#include <QMainWindow>

#include <array>
#include <memory>

class QAction;
class QButtonGroup;
class QLabel;
class QTimer;
class QToolButton;
class CaptureFrame;
class Dialogs;
class CaptureSettingsDialog;
class ScreenDC;
class ScribbleCanvas;
class ScribbleChannel;

// The whiteboard window "Scribble". One instance lives for the whole run: closing it runs the
// unload steps and hides it, opening it again loads it afresh. The drawing, the protocol and
// the replay are the board's; this window lays out the controls and hands their events on.
class WhiteboardWindow : public QMainWindow, private ScribbleLink, private PictureLink {
    Q_OBJECT
public:
    // Its boxes and those of its capture settings go through dialogs.
    WhiteboardWindow(ScribbleChannel& channel, Dialogs& dialogs, QWidget* parent = nullptr);
    ~WhiteboardWindow() override;

    // Loads the window when it is closed and shows it.
    void open();
    bool isLoaded() const { return m_loaded; }

    ScribbleBoard& board() { return m_board; }
    const ScribbleBoard& board() const { return m_board; }

    // Tool-bar click on tool 1 to 6, as the user's (asks "Enter Text" for tool 2).
    void selectTool(int tool);

    // The capture settings, as the settings dialog reads and writes them. The setters only
    // store: a running auto-capture keeps its period until its next tick.
    int16_t GetZoomX() const { return m_board.state().ZoomX; }
    int16_t GetZoomY() const { return m_board.state().ZoomY; }
    int32_t GetAutoCapture() const { return m_board.state().AutoCaptureInterval; }
    void SetZoomX(int16_t v) { m_board.setZoom(v, GetZoomY()); }
    void SetZoomY(int16_t v) { m_board.setZoom(GetZoomX(), v); }
    void SetAutoCapture(int32_t v) { m_board.setAutoCaptureInterval(v); }
    // The screen and the surface's inner size, in pixels.
    QSize screenSize() const;
    QSize surfaceSize() const;
    // Copies the capture area for centre (x, y) into the surface; a screen that cannot be
    // grabbed leaves the surface as it is and says so in System Messages.
    void CaptureScreen(int16_t x, int16_t y);
    // Shows the capture frame for centre (x, y) on the screen, or removes the one shown.
    void DrawCaptureFrame(int16_t x, int16_t y);
    bool captureFrameShown() const;
    void showHelpTopic(const QString& topic);
    // The screen capture reads; tests give a screen of their own.
    void setScreen(std::unique_ptr<ScreenDC> screen);

    // Menu items.
    void Capture_Click();
    void SendPicture_Click();
    void CSettings_Click();
    // Auto-capture's tick.
    void Timer1_Timer();
    // The whiteboard channel is gone, or a new one came: a picture transfer is given up.
    void abortPicture() { m_pictures.abort(); }
    const ScribblePictures& pictures() const { return m_pictures; }
    CaptureSettingsDialog* settingsDialog() const { return m_settings.get(); }

    // Initial outer size in twips.
    static constexpr int WidthTwips = 5295;
    static constexpr int HeightTwips = 2400;
    static constexpr int ToolbarTwips = 1170;

    // The controls the service and the tests reach.
    QWidget* toolbar() const { return m_toolbar; }
    // The button of tool 1 to 6, numbered as selectTool numbers them.
    QToolButton* toolButton(int tool) const { return m_toolButtons.at(size_t(tool - 1)); }
    ScribbleCanvas* canvas() const { return m_canvas; }
    QLabel* statusPanel() const { return m_statusPanel; }
    QAction* clearScreenAction() const { return m_clearScreen; }
    QAction* pasteAction() const { return m_paste; }
    QAction* copyAction() const { return m_copy; }
    QAction* fontAction() const { return m_font; }
    QAction* colorAction() const { return m_color; }
    QAction* thicknessAction() const { return m_thickness; }
    QAction* captureSettingsAction() const { return m_captureSettings; }
    QAction* autoCaptureAction() const { return m_autoCapture; }
    QAction* captureAction() const { return m_capture; }
    QAction* sendPictureAction() const { return m_sendPicture; }
    QAction* closeAction() const { return m_close; }
    QAction* helpAction() const { return m_help; }
    const QTimer& autoCaptureTimer() const { return *m_autoCaptureTimer; }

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
    bool unicodeText() const override;
    void pictureCommand(const ScribbleRecord& record) override { m_pictures.pictureCommand(record); }
    void pictureData(const QByteArray& bytes) override { m_pictures.pictureData(bytes); }

    // PictureLink
    void sendRecord(const ScribbleRecord& record) override;
    void sendFile(const QString& path) override;
    void sendSavedFile(const QString& path, const QByteArray& contents) override;
    void setStatus(const QString& text) override;
    void setBusyCursor(bool busy) override;
    void transferBegins() override { m_progress.begin(); }
    void logMessage(const QString& text) override;
    bool connected() const override;

    void restoreCursor();
    void stopPictures();

    ScribbleChannel& m_channel;
    Dialogs& m_dialogs;
    ScribbleBoard m_board;
    ScribblePictures m_pictures;
    std::unique_ptr<ScreenDC> m_screen;
    std::unique_ptr<CaptureFrame> m_frame;
    std::unique_ptr<CaptureSettingsDialog> m_settings;
    QButtonGroup* m_tools = nullptr;
    QWidget* m_toolbar = nullptr;
    std::array<QToolButton*, 6> m_toolButtons{};
    ScribbleCanvas* m_canvas = nullptr;
    QLabel* m_statusPanel = nullptr;
    // A picture's progress texts, at most a few a second: painting one costs more than its bytes.
    ThrottledPanel m_progress;
    QAction* m_clearScreen = nullptr;
    QAction* m_paste = nullptr;
    QAction* m_copy = nullptr;
    QAction* m_font = nullptr;
    QAction* m_color = nullptr;
    QAction* m_thickness = nullptr;
    QAction* m_captureSettings = nullptr;
    QAction* m_autoCapture = nullptr;
    QAction* m_capture = nullptr;
    QAction* m_sendPicture = nullptr;
    QAction* m_close = nullptr;
    QAction* m_help = nullptr;
    QTimer* m_autoCaptureTimer = nullptr;
    bool m_loaded = false;
};
