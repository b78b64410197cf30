// SPDX-License-Identifier: GPL-3.0-or-later
#include "WhiteboardWindow.h"

#include "CaptureFrame.h"
#include "CaptureGeometry.h"
#include "CaptureSettingsDialog.h"
#include "Dialogs.h"
#include "FormSetup.h"
#include "PictureLists.h"
#include "ScreenDC.h"
#include "ScribbleCanvas.h"
#include "ScribbleChannel.h"
#include "Twips.h"

#include <QButtonGroup>
#include <QClipboard>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <chrono>

namespace {
// The tool pictures, drawn here so they look the same on every desktop.
QIcon toolIcon(int tool)
{
    // Tool numbers are the button ids 1 to 6. Any other number falls to the default case and gives
    // a fully transparent icon.
    QPixmap pixmap(20, 20);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 2));
    switch (tool) {
    case 1: {
        QPainterPath path(QPointF(3, 15));
        path.cubicTo(6, 2, 11, 20, 17, 5);
        p.drawPath(path);
        break;
    }
    case 2: {
        QFont f = p.font();
        f.setBold(true);
        // A pixel size, unlike a point size, keeps the letter inside the 20-pixel square whatever
        // the screen's resolution.
        f.setPixelSize(15);
        p.setFont(f);
        p.drawText(pixmap.rect(), Qt::AlignCenter, QStringLiteral("A"));
        break;
    }
    case 3:
    case 4:
        // The outline and filled tools share one shape. A default QBrush paints nothing, so tool 3
        // stays hollow while tool 4 is filled black; tools 5 and 6 differ in the same way.
        p.setBrush(tool == 4 ? QBrush(Qt::black) : QBrush());
        p.drawEllipse(QRectF(3, 3, 14, 14));
        break;
    case 5:
    case 6:
        p.setBrush(tool == 6 ? QBrush(Qt::black) : QBrush());
        p.drawRect(QRectF(3, 5, 14, 10));
        break;
    default:
        break;
    }
    return QIcon(pixmap);
}

// The key becomes the button's object name, and the tip serves as both tool tip and accessible
// name. The entry at index i describes tool i + 1, so the order of the table must match the cases
// in toolIcon.
struct ToolInfo {
    const char* key;
    const char* tip;
};
// Six tools: the seventh place of the tool bar ("MyColor") had no picture and no action.
constexpr ToolInfo Tools[6] = {{"Draw", "Free Hand"},      {"MyText", "Text"},
                               {"Circle", "Circle"},       {"FCircle", "Filled Circle"},
                               {"Rectangle", "Rectangle"}, {"FRectangle", "Filled Rectangle"}};
} // namespace

// Members are initialised in the order the header declares them, so m_channel and m_board must
// stay declared ahead of m_pictures, which is built from both. The progress callback dereferences
// m_statusPanel, which is null until the label is created further down; no progress text may be
// shown before that.
WhiteboardWindow::WhiteboardWindow(ScribbleChannel& channel, Dialogs& dialogs, QWidget* parent)
    : QMainWindow(parent), m_channel(channel), m_dialogs(dialogs), m_board(*this),
      m_pictures(m_board, *this, channel.RecvBytesLeft()), m_screen(std::make_unique<ScreenDC>()),
      m_frame(std::make_unique<CaptureFrame>()),
      m_progress([this](const QString& text) { m_statusPanel->setText(text); })
{
    // A repeating timer, left stopped here. It runs only while auto-capture is on, and
    // Timer1_Timer restarts it with a fresh period at each tick.
    m_autoCaptureTimer = new QTimer(this);
    m_autoCaptureTimer->setObjectName(QStringLiteral("Timer1"));
    connect(m_autoCaptureTimer, &QTimer::timeout, this, &WhiteboardWindow::Timer1_Timer);

    setObjectName(QStringLiteral("Scribble"));
    setWindowTitle(QStringLiteral("Scribble"));
    // CustomizeWindowHint drops the default title bar buttons, so only those listed here are
    // requested; the minimize button is left out.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowIcon(ImgIcons(Pictures::ScribblePicture));
    setFont(FormSetup::font());

    buildMenus();

    // Below the menu bar: the tool bar on the left, the surface beside it.
    auto* area = new QWidget(this);
    auto* row = new QHBoxLayout(area);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    buildToolbar();
    m_canvas = new ScribbleCanvas(m_board, area);
    m_canvas->setObjectName(QStringLiteral("Picture1"));
    m_canvas->setAccessibleName(QStringLiteral("Drawing surface"));
    m_canvas->setAccessibleDescription(
        QStringLiteral("What both sides draw; the peer's drawing in its own colour"));
    row->addWidget(m_toolbar);
    // The stretch factor gives the canvas all the width that the fixed-width tool bar leaves, so
    // resizing the window resizes the drawing surface.
    row->addWidget(m_canvas, 1);
    setCentralWidget(area);

    m_statusPanel = new QLabel(QStringLiteral("Idle"));
    // Without this QLabel would guess the format, and a status text that looks like markup would
    // be rendered as rich text.
    m_statusPanel->setTextFormat(Qt::PlainText);
    statusBar()->setObjectName(QStringLiteral("StatusBar1"));
    statusBar()->addWidget(m_statusPanel, 1);
    statusBar()->setSizeGripEnabled(true);

    // A twip is 1/1440 inch, so at 96 dpi, with 15 twips to a pixel, 5295 by 2400 twips come to
    // 353 by 160 pixels.
    resize(Twips::toPixels(WidthTwips, HeightTwips));
}

// Defined here because the header only forward-declares ScreenDC, CaptureFrame and
// CaptureSettingsDialog, and unique_ptr needs the complete types to destroy them.
WhiteboardWindow::~WhiteboardWindow() = default;

void WhiteboardWindow::buildMenus()
{
    QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    m_clearScreen = edit->addAction(QStringLiteral("Clear the Screen"));
    m_clearScreen->setShortcut(QKeySequence(Qt::Key_Delete));
    m_paste = edit->addAction(QStringLiteral("&Paste"));
    m_paste->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_V));
    m_copy = edit->addAction(QStringLiteral("&Copy"));
    m_copy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    connect(m_clearScreen, &QAction::triggered, this, [this] { m_board.clearScreen(); });
    connect(m_paste, &QAction::triggered, this, &WhiteboardWindow::pasteSurface);
    connect(m_copy, &QAction::triggered, this, &WhiteboardWindow::copySurface);

    QMenu* options = menuBar()->addMenu(QStringLiteral("&Options"));
    m_font = options->addAction(QStringLiteral("&Font"));
    m_color = options->addAction(QStringLiteral("&Color"));
    m_thickness = options->addAction(QStringLiteral("&Line Thickness"));
    options->addSeparator();
    m_captureSettings = options->addAction(QStringLiteral("Capture &Settings"));
    m_autoCapture = options->addAction(QStringLiteral("&AutoCapture"));
    m_autoCapture->setCheckable(true);
    connect(m_font, &QAction::triggered, this, &WhiteboardWindow::chooseFont);
    connect(m_color, &QAction::triggered, this, &WhiteboardWindow::chooseColor);
    connect(m_thickness, &QAction::triggered, this, &WhiteboardWindow::chooseThickness);
    connect(m_captureSettings, &QAction::triggered, this, &WhiteboardWindow::CSettings_Click);
    // The check mark flips before this runs: checked now means auto-capture was off.
    connect(m_autoCapture, &QAction::triggered, this, [this](bool checked) {
        // The stored interval is in seconds and is clamped to the limits of the settings dialog.
        // The first capture comes after one full interval: with the default of 30, half a minute
        // after the item is checked, provided the limits allow 30.
        if (checked)
            m_autoCaptureTimer->start(std::chrono::seconds(std::clamp<int32_t>(
                GetAutoCapture(), CaptureSettingsDialog::MinInterval, CaptureSettingsDialog::MaxInterval)));
        else
            m_autoCaptureTimer->stop();
    });

    // These actions sit directly on the menu bar, without a menu of their own, so one click
    // triggers them.
    m_capture = menuBar()->addAction(QStringLiteral("C&apture!"));
    m_sendPicture = menuBar()->addAction(QStringLiteral("&Send!"));
    connect(m_capture, &QAction::triggered, this, &WhiteboardWindow::Capture_Click);
    connect(m_sendPicture, &QAction::triggered, this, &WhiteboardWindow::SendPicture_Click);

    m_close = menuBar()->addAction(QStringLiteral("&Close"));
    m_help = menuBar()->addAction(QStringLiteral("&Help"));
    // Goes through QWidget::close, so the menu item takes the same path through closeEvent as the
    // title bar's button.
    connect(m_close, &QAction::triggered, this, &QWidget::close);
    FormSetup::closeOnEscape(*this);
    connect(m_help, &QAction::triggered, this, [this] { showHelpTopic(QStringLiteral("SCRIBBLE")); });
}

void WhiteboardWindow::buildToolbar()
{
    m_toolbar = new QWidget;
    m_toolbar->setObjectName(QStringLiteral("Toolbar1"));
    m_toolbar->setFixedWidth(Twips::toPixelsX(ToolbarTwips));
    auto* grid = new QGridLayout(m_toolbar);
    grid->setContentsMargins(2, 2, 2, 2);
    grid->setSpacing(1);
    m_tools = new QButtonGroup(this);
    m_tools->setExclusive(true);
    for (int i = 0; i < 6; ++i) {
        auto* button = new QToolButton(m_toolbar);
        button->setObjectName(QString::fromLatin1(Tools[i].key));
        button->setAutoRaise(false);
        button->setIcon(toolIcon(i + 1));
        button->setToolTip(QString::fromLatin1(Tools[i].tip));
        button->setAccessibleName(QString::fromLatin1(Tools[i].tip));
        button->setCheckable(true);
        // The id is the tool number, so idClicked can feed selectTool directly.
        m_tools->addButton(button, i + 1);
        m_toolButtons[size_t(i)] = button;
        // Fills two columns row by row: tool 4 has i = 3 and lands in row 1, column 1. The stretch
        // on the empty row 4 takes up the spare height and keeps the buttons at the top.
        grid->addWidget(button, i / 2, i % 2);
    }
    grid->setRowStretch(4, 1);
    m_toolButtons[0]->setChecked(true);
    connect(m_tools, &QButtonGroup::idClicked, this, &WhiteboardWindow::selectTool);
}

void WhiteboardWindow::open()
{
    // Remembered before load() sets m_loaded. The board hears openingSized only after
    // bringToFront, once the first resize event has passed through resizeEvent. A window that is
    // already loaded is just brought to the front, with its drawing and state kept.
    const bool loading = !m_loaded;
    if (loading)
        load();
    FormSetup::bringToFront(*this); // delivers the pending first sizing
    if (loading)
        m_board.openingSized();
}

// The same window object is reused between openings, so whatever the last one left behind is put
// back here: size, tool button, cursor, status text, running pictures and the board's state. The
// button is set by hand because setChecked does not emit idClicked, so selectTool does not run.
void WhiteboardWindow::load()
{
    m_loaded = true;
    resize(Twips::toPixels(WidthTwips, HeightTwips));
    m_toolButtons[0]->setChecked(true);
    unsetCursor();
    m_progress.show(QStringLiteral("Idle"));
    stopPictures();
    m_pictures.setDirectory(m_channel.temporaryDir());
    m_board.load();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void WhiteboardWindow::closeEvent(QCloseEvent* event)
{
    // Accepting the event hides the window. A close that arrives when the window is not loaded
    // ends here, so the channel is told once per opening.
    event->accept();
    if (!m_loaded)
        return;
    // Cleared first: the close word may pump events, and a "ScribbleClose" crossing ours must
    // find the window already closed.
    m_loaded = false;
    stopPictures();
    m_channel.windowClosed();
}

// Run both on loading and on closing, so it must cope with nothing being active: no frame on the
// screen and no settings dialog created yet.
void WhiteboardWindow::stopPictures()
{
    m_autoCaptureTimer->stop();
    // setChecked does not emit triggered, so the handler in buildMenus does not run; that is why
    // the timer is stopped separately above.
    m_autoCapture->setChecked(false);
    m_pictures.abort();
    if (m_frame->isVisible())
        m_frame->hide();
    if (m_settings)
        m_settings->close();
}

void WhiteboardWindow::resizeEvent(QResizeEvent* event)
{
    // The board is given the outer size, frame included, in twips. resizeWindowTwips takes its
    // size in the same measure, so the two must be changed together.
    QMainWindow::resizeEvent(event);
    const QSize outer = frameGeometry().size();
    m_board.windowResized(QSize(Twips::fromPixelsX(outer.width()), Twips::fromPixelsY(outer.height())));
}

void WhiteboardWindow::selectTool(int tool)
{
    // Called from a click, when the button is already checked, or directly from code, when it may
    // not be. Checking it here emits no idClicked, so this does not call itself again.
    if (tool < 1 || tool > 6)
        return;
    if (QAbstractButton* button = m_tools->button(tool); button && !button->isChecked())
        button->setChecked(true);
    QString text;
    // Only the Text tool asks for a text; for the other tools the board receives an empty string.
    if (tool == 2) {
        setCursor(Qt::IBeamCursor);
        text = m_dialogs.inputBox(QStringLiteral("Enter Text"), QStringLiteral("Velnaro"), QString(), this);
    } else {
        unsetCursor();
    }
    // The boxes run events: a "ScribbleClose" may have closed the window meanwhile.
    if (m_loaded)
        m_board.chooseTool(tool, text);
}

void WhiteboardWindow::chooseColor()
{
    const auto color = m_dialogs.chooseColor(m_board.surface().penColor, this);
    // The dialog runs events, so the window may have closed while it was open. An empty result
    // means no colour was chosen; either case leaves the board alone.
    if (color && m_loaded)
        m_board.chooseColor(*color);
}

void WhiteboardWindow::chooseThickness()
{
    const QString answer =
        m_dialogs.inputBox(QStringLiteral("Enter a new Thickness"), QStringLiteral("Velnaro"),
                           QString::number(m_board.surface().penWidth()), this);
    // The order of the tests matters: if the window closed while the box was open, the answer is
    // neither applied nor complained about. The warning appears only when the board rejects the
    // answer.
    if (m_loaded && !m_board.chooseThickness(answer))
        m_dialogs.messageBox(QStringLiteral("Numerical Value required"), QStringLiteral("Warning"),
                             Dialogs::Icon::Warning, Dialogs::Buttons::Ok, this);
}

void WhiteboardWindow::chooseFont()
{
    // A cancelled choice changes nothing and sends nothing.
    const auto font = m_dialogs.chooseFont(m_board.surface().font, this);
    if (font && m_loaded)
        m_board.chooseFont(*font);
}

// The image grows but does not shrink with the window, so it can be larger than the canvas. With
// an image 800 pixels wide and a canvas of 300, the copy is 300 wide.
void WhiteboardWindow::copySurface()
{
    // The surface as shown: the part of the image the window shows.
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setImage(m_board.surface().image().copy(QRect(QPoint(0, 0), m_canvas->size())));
}

void WhiteboardWindow::pasteSurface()
{
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        m_board.paste(clipboard->image());
}

// Records from the board pass through m_pictures first and not straight to the channel. The
// sendRecord below is the other half: m_pictures calls it to put a record on the channel. Calling
// the channel here would bypass the picture logic.
void WhiteboardWindow::SendScribbleRecord(const ScribbleRecord& record)
{
    m_pictures.SendScribbleRecord(record);
}

void WhiteboardWindow::sendRecord(const ScribbleRecord& record)
{
    m_channel.sendRecord(record);
}

void WhiteboardWindow::sendFile(const QString& path)
{
    // The channel holds on to a callback that may run after this window is destroyed. The QPointer
    // turns null then, and the text is dropped.
    QPointer<WhiteboardWindow> alive(this);
    m_channel.sendFile(path, [alive](const QString& text) {
        if (alive)
            alive->setStatus(text);
    });
}

void WhiteboardWindow::sendSavedFile(const QString& path, const QByteArray& contents)
{
    QPointer<WhiteboardWindow> alive(this);
    m_channel.sendSavedFile(path, contents, [alive](const QString& text) {
        if (alive)
            alive->setStatus(text);
    });
}

void WhiteboardWindow::setStatus(const QString& text)
{
    // "Bytes Remaining " and "Bytes Remaining to Send " count a transfer down.
    if (text.startsWith(QLatin1String("Bytes Remaining ")))
        m_progress.progress(text);
    else
        m_progress.show(text);
}

void WhiteboardWindow::setBusyCursor(bool busy)
{
    if (busy)
        setCursor(Qt::WaitCursor);
    else
        restoreCursor();
}

// The cursor depends on the tool in force when the wait ends, not on the one selected when it
// began, so a tool change in between is respected.
void WhiteboardWindow::restoreCursor()
{
    if (m_board.state().SelectedTool == 2)
        setCursor(Qt::IBeamCursor);
    else
        unsetCursor();
}

void WhiteboardWindow::logMessage(const QString& text)
{
    m_channel.logMessage(text);
}

bool WhiteboardWindow::connected() const
{
    return m_channel.connected();
}

void WhiteboardWindow::showHelpTopic(const QString& topic)
{
    m_channel.showHelpTopic(topic);
}

// Takes ownership and destroys the previous screen. The pointer must not be null, since screenSize
// and CaptureScreen use it without a test.
void WhiteboardWindow::setScreen(std::unique_ptr<ScreenDC> screen)
{
    m_screen = std::move(screen);
}

QSize WhiteboardWindow::screenSize() const
{
    return m_screen->screenSize();
}

QSize WhiteboardWindow::surfaceSize() const
{
    return m_canvas->size();
}

void WhiteboardWindow::CaptureScreen(int16_t x, int16_t y)
{
    // The area has to be worked out from the current canvas and screen sizes at each capture,
    // because either can change between two ticks of the timer.
    const QRect area = CaptureGeometry::area(surfaceSize(), screenSize(), x, y);
    QString error;
    QImage dc = m_screen->ScreenHDC(&error);
    if (dc.isNull()) {
        logMessage(QStringLiteral("Whiteboard: the screen cannot be captured: ") + error);
        return;
    }
    // One to one; what lies beyond the screen's edge (a surface larger than it) is black.
    const QImage picture = dc.copy(area);
    // The grabbed image is held from ScreenHDC until this call. The picture is a copy with its own
    // pixels, so it stays valid afterwards; the early return above has no image to release.
    m_screen->ScreenRelease(dc);
    // The captured area becomes the surface's content and the clipboard's picture.
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setImage(picture);
    m_board.paste(picture);
}

void WhiteboardWindow::DrawCaptureFrame(int16_t x, int16_t y)
{
    m_frame->toggle(CaptureGeometry::frame(surfaceSize(), screenSize(), x, y));
}

bool WhiteboardWindow::captureFrameShown() const
{
    return m_frame->isVisible();
}

void WhiteboardWindow::Capture_Click()
{
    // The two zoom values serve as the x and y of the capture centre, not as a scale; both start
    // at 100.
    CaptureScreen(GetZoomX(), GetZoomY());
}

void WhiteboardWindow::SendPicture_Click()
{
    const QImage shown = m_board.surface().image().copy(QRect(QPoint(0, 0), surfaceSize()));
    // While a picture is travelling the clipboard is left as it is. The request still goes to
    // m_pictures, which has the last word on it.
    if (!m_board.state().busy()) {
        if (QClipboard* clipboard = QGuiApplication::clipboard())
            clipboard->setImage(shown);
    }
    m_pictures.sendPicture(shown);
}

void WhiteboardWindow::CSettings_Click()
{
    // Loaded afresh at each opening, so it shows the values in force.
    m_settings = std::make_unique<CaptureSettingsDialog>(*this, m_dialogs);
    // It takes the keyboard: a Delete meant for its boxes must not reach the board's Clear.
    m_settings->show();
    // Assigning the new dialog above destroyed any earlier one, so pointers obtained from
    // settingsDialog() do not survive another opening.
    m_settings->raise();
    m_settings->activateWindow();
    m_settings->centreXBox()->setFocus();
}

// Each tick sets the wait for the next one, which is how a changed interval takes effect. With an
// interval of 30 the timer restarts at 30000 ms, if the limits allow it; during a transfer it
// restarts at 5000 ms and captures nothing.
void WhiteboardWindow::Timer1_Timer()
{
    std::chrono::milliseconds next(5000); // a busy window tries again soon
    if (!m_board.state().busy()) {
        Capture_Click();
        SendPicture_Click();
        // Stopping the timer during the capture or the send must hold. Without this test the start
        // below would switch auto-capture on again, even for a closed window.
        if (!m_autoCaptureTimer->isActive())
            return; // stopped meanwhile
        next = std::chrono::seconds(std::clamp<int32_t>(GetAutoCapture(), CaptureSettingsDialog::MinInterval,
                                                        CaptureSettingsDialog::MaxInterval));
    }
    m_autoCaptureTimer->start(next);
}

QSize WhiteboardWindow::maxWindowTwips() const
{
    // Prefers the screen the window is on, then the primary one; with no screen at all the opening
    // size is the limit. At 15 twips to a pixel, 1920 by 1040 available pixels give 28800 by 15600
    // twips.
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return QSize(WidthTwips, HeightTwips);
    const QSize avail = screen->availableGeometry().size();
    return QSize(Twips::fromPixelsX(avail.width()), Twips::fromPixelsY(avail.height()));
}

bool WhiteboardWindow::resizeWindowTwips(QSize size)
{
    const QSize outer = Twips::toPixels(size.width(), size.height());
    // The size given includes the window frame, but resize() expects it without. At 15 twips to a
    // pixel, 4800 by 3000 twips are 320 by 200 pixels; a frame adding 8 by 31 leaves 312 by 169,
    // raised if the layout's minimum is larger.
    const QSize frameExtra = frameGeometry().size() - geometry().size();
    const QSize inner = (outer - frameExtra).expandedTo(minimumSizeHint()).expandedTo(QSize(1, 1));
    // False tells the caller that no resize was made, so no resizeEvent will follow from this
    // call.
    if (inner == this->size())
        return false;
    resize(inner);
    return true;
}

bool WhiteboardWindow::unicodeText() const
{
    return m_channel.unicodeText();
}

void WhiteboardWindow::surfaceChanged()
{
    // The canvas is null until the constructor creates it, while the board exists earlier.
    // update() only schedules a repaint, so several changes made before the event loop runs are
    // painted together.
    if (m_canvas)
        m_canvas->update();
}
