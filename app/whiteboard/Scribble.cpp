// SPDX-License-Identifier: GPL-3.0-or-later
#include "Scribble.h"

#include "CaptureFrame.h"
#include "CaptureGeometry.h"
#include "Dialogs.h"
#include "FormSetup.h"
#include "PictureLists.h"
#include "SCSettings.h"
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
    QPixmap pixmap(20, 20);
    // A new pixmap has undefined contents until it is filled. Transparent lets the button's own
    // background show around the drawing.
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
        f.setPixelSize(15);
        p.setFont(f);
        p.drawText(pixmap.rect(), Qt::AlignCenter, QStringLiteral("A"));
        break;
    }
    case 3:
    case 4:
        // Each shape comes as a pair, the odd number for the outline and the even one for the
        // filled form. A default QBrush paints nothing, so both can share one draw call.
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

// One tool button: key becomes its object name, tip its tooltip and accessible name. A tool's
// number is its place in the table plus one, so the order must match the cases in toolIcon and the
// numbers selectTool takes.
struct ToolInfo {
    const char* key;
    const char* tip;
};
// Six tools: the seventh place of the tool bar ("MyColor") had no picture and no action.
constexpr ToolInfo Tools[6] = {{"Draw", "Free Hand"},      {"MyText", "Text"},
                               {"Circle", "Circle"},       {"FCircle", "Filled Circle"},
                               {"Rectangle", "Rectangle"}, {"FRectangle", "Filled Rectangle"}};
} // namespace

// Builds the window's widgets without loading it; open() does that. The board and the picture
// handling receive this window while it is still being constructed, before the canvas exists,
// which is why surfaceChanged tests for the canvas.
Scribble::Scribble(ScribbleChannel& channel, Dialogs& dialogs, QWidget* parent)
    : QMainWindow(parent), m_channel(channel), m_dialogs(dialogs), m_board(*this),
      m_pictures(m_board, *this, channel.RecvBytesLeft()), m_screen(std::make_unique<ScreenDC>()),
      m_frame(std::make_unique<CaptureFrame>())
{
    m_autoCaptureTimer = new QTimer(this);
    m_autoCaptureTimer->setObjectName(QStringLiteral("Timer1"));
    connect(m_autoCaptureTimer, &QTimer::timeout, this, &Scribble::Timer1_Timer);

    setObjectName(QStringLiteral("Scribble"));
    setWindowTitle(QStringLiteral("Scribble"));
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
    // The tool bar was created without a parent. Adding it to this layout makes the area widget
    // its parent and so its owner.
    row->addWidget(m_toolbar);
    row->addWidget(m_canvas, 1);
    setCentralWidget(area);

    m_statusPanel = new QLabel(QStringLiteral("Idle"));
    // Without this, QLabel would guess the format and could render a status text that looks like
    // markup instead of showing it as it is.
    m_statusPanel->setTextFormat(Qt::PlainText);
    statusBar()->setObjectName(QStringLiteral("StatusBar1"));
    statusBar()->addWidget(m_statusPanel, 1);
    statusBar()->setSizeGripEnabled(true);

    resize(Twips::toPixels(WidthTwips, HeightTwips));
}

Scribble::~Scribble() = default;

void Scribble::buildMenus()
{
    QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    m_clearScreen = edit->addAction(QStringLiteral("Clear the Screen"));
    // A shortcut on a menu action works throughout this window, whichever of its widgets has the
    // focus.
    m_clearScreen->setShortcut(QKeySequence(Qt::Key_Delete));
    m_paste = edit->addAction(QStringLiteral("&Paste"));
    m_paste->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_V));
    m_copy = edit->addAction(QStringLiteral("&Copy"));
    m_copy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    connect(m_clearScreen, &QAction::triggered, this, [this] { m_board.clearScreen(); });
    connect(m_paste, &QAction::triggered, this, &Scribble::pasteSurface);
    connect(m_copy, &QAction::triggered, this, &Scribble::copySurface);

    QMenu* options = menuBar()->addMenu(QStringLiteral("&Options"));
    m_font = options->addAction(QStringLiteral("&Font"));
    m_color = options->addAction(QStringLiteral("&Color"));
    m_thickness = options->addAction(QStringLiteral("&Line Thickness"));
    options->addSeparator();
    m_captureSettings = options->addAction(QStringLiteral("Capture &Settings"));
    m_autoCapture = options->addAction(QStringLiteral("&AutoCapture"));
    m_autoCapture->setCheckable(true);
    connect(m_font, &QAction::triggered, this, &Scribble::chooseFont);
    connect(m_color, &QAction::triggered, this, &Scribble::chooseColor);
    connect(m_thickness, &QAction::triggered, this, &Scribble::chooseThickness);
    connect(m_captureSettings, &QAction::triggered, this, &Scribble::CSettings_Click);
    // The check mark flips before this runs: checked now means auto-capture was off.
    connect(m_autoCapture, &QAction::triggered, this, [this](bool checked) {
        if (checked)
            m_autoCaptureTimer->start(std::chrono::seconds(
                std::clamp<int32_t>(GetAutoCapture(), SCSettings::MinInterval, SCSettings::MaxInterval)));
        else
            m_autoCaptureTimer->stop();
    });

    m_capture = menuBar()->addAction(QStringLiteral("C&apture!"));
    m_sendPicture = menuBar()->addAction(QStringLiteral("&Send!"));
    connect(m_capture, &QAction::triggered, this, &Scribble::Capture_Click);
    connect(m_sendPicture, &QAction::triggered, this, &Scribble::SendPicture_Click);

    m_close = menuBar()->addAction(QStringLiteral("&Close"));
    m_help = menuBar()->addAction(QStringLiteral("&Help"));
    connect(m_close, &QAction::triggered, this, &QWidget::close);
    FormSetup::closeOnEscape(*this);
    connect(m_help, &QAction::triggered, this, [this] { showHelpTopic(QStringLiteral("SCRIBBLE")); });
}

void Scribble::buildToolbar()
{
    m_toolbar = new QWidget;
    m_toolbar->setObjectName(QStringLiteral("Toolbar1"));
    m_toolbar->setFixedWidth(Twips::toPixelsX(ToolbarTwips));
    auto* grid = new QGridLayout(m_toolbar);
    grid->setContentsMargins(2, 2, 2, 2);
    grid->setSpacing(1);
    m_tools = new QButtonGroup(this);
    // One tool stays checked at any time. A click on the checked button still emits idClicked, so
    // clicking Text again asks for a new text.
    m_tools->setExclusive(true);
    for (int i = 0; i < 6; ++i) {
        auto* button = new QToolButton(m_toolbar);
        button->setObjectName(QString::fromLatin1(Tools[i].key));
        button->setAutoRaise(false);
        button->setIcon(toolIcon(i + 1));
        button->setToolTip(QString::fromLatin1(Tools[i].tip));
        button->setAccessibleName(QString::fromLatin1(Tools[i].tip));
        button->setCheckable(true);
        m_tools->addButton(button, i + 1);
        m_toolButtons[size_t(i)] = button;
        // Two buttons to a row: places 0 to 5 fill rows 0 to 2, the last one landing in row 2,
        // column 1.
        grid->addWidget(button, i / 2, i % 2);
    }
    // An empty row below the buttons takes all spare height, which keeps them together at the top.
    grid->setRowStretch(4, 1);
    // setChecked does not emit idClicked, so neither this nor the same line in load() runs
    // selectTool.
    m_toolButtons[0]->setChecked(true);
    connect(m_tools, &QButtonGroup::idClicked, this, &Scribble::selectTool);
}

// Loads a closed window, then brings it to the front; a window already open is only brought
// forward. Whether it is loading must be noted before load(), which sets m_loaded. The board's
// openingSized comes last because it has to follow the first sizing.
void Scribble::open()
{
    const bool loading = !m_loaded;
    if (loading)
        load();
    FormSetup::bringToFront(*this); // delivers the pending first sizing
    if (loading)
        m_board.openingSized();
}

// Puts the window back to its starting state, since the same object is used again after a close:
// default size, first tool, plain cursor, "Idle", and no auto-capture or picture work left
// running. The temporary directory is asked for again at each opening.
void Scribble::load()
{
    m_loaded = true;
    resize(Twips::toPixels(WidthTwips, HeightTwips));
    m_toolButtons[0]->setChecked(true);
    unsetCursor();
    m_statusPanel->setText(QStringLiteral("Idle"));
    stopPictures();
    m_pictures.setDirectory(m_channel.temporaryDir());
    m_board.load();
    // Centres on the area left free by task bars and panels. Without a screen the window stays
    // where it is.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

// Closing is always accepted, but the shutdown runs once per loading: a further close of an
// unloaded window ends at the test and does not call the channel again.
void Scribble::closeEvent(QCloseEvent* event)
{
    event->accept();
    if (!m_loaded)
        return;
    // Cleared first: the close word may pump events, and a "ScribbleClose" crossing ours must
    // find the window already closed.
    m_loaded = false;
    stopPictures();
    m_channel.windowClosed();
}

// Ends everything that could go on without the user: the timer, picture work, the capture frame
// and the settings dialog. Shared by load() and closeEvent(), so it must also work when nothing is
// running.
void Scribble::stopPictures()
{
    m_autoCaptureTimer->stop();
    // setChecked does not emit triggered, the signal that starts and stops the timer from the
    // menu. The timer therefore has to be stopped separately, as above.
    m_autoCapture->setChecked(false);
    m_pictures.abort();
    if (m_frame->isVisible())
        m_frame->hide();
    if (m_settings)
        m_settings->close();
}

// The board gets the outer size, frame included, in twips. resizeWindowTwips takes its size in the
// same measure, so the two must be changed together.
void Scribble::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    const QSize outer = frameGeometry().size();
    m_board.windowResized(QSize(Twips::fromPixelsX(outer.width()), Twips::fromPixelsY(outer.height())));
}

void Scribble::selectTool(int tool)
{
    if (tool < 1 || tool > 6)
        return;
    // After a click the button is already checked. This covers calls that do not come from a
    // button, and since setChecked emits no idClicked it does not lead back here.
    if (QAbstractButton* button = m_tools->button(tool); button && !button->isChecked())
        button->setChecked(true);
    QString text;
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

// A cancelled dialog returns no colour and leaves the board alone. m_loaded is tested after the
// dialog, not before, because the window can close while it is open.
void Scribble::chooseColor()
{
    const auto color = m_dialogs.chooseColor(m_board.surface().penColor, this);
    if (color && m_loaded)
        m_board.chooseColor(*color);
}

void Scribble::chooseThickness()
{
    const QString answer =
        m_dialogs.inputBox(QStringLiteral("Enter a new Thickness"), QStringLiteral("Velnaro"),
                           QString::number(m_board.surface().penWidth()), this);
    // The order of the tests matters: once the window has closed, the answer is neither applied
    // nor complained about. The message appears only when an open board refuses it.
    if (m_loaded && !m_board.chooseThickness(answer))
        m_dialogs.messageBox(QStringLiteral("Numerical Value required"), QStringLiteral("Warning"),
                             Dialogs::Icon::Warning, Dialogs::Buttons::Ok, this);
}

void Scribble::chooseFont()
{
    // A cancelled choice changes nothing and sends nothing.
    const auto font = m_dialogs.chooseFont(m_board.surface().font, this);
    if (font && m_loaded)
        m_board.chooseFont(*font);
}

void Scribble::copySurface()
{
    // The surface as shown: the part of the image the window shows.
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setImage(m_board.surface().image().copy(QRect(QPoint(0, 0), m_canvas->size())));
}

void Scribble::pasteSurface()
{
    // The clipboard returns a null image when it holds no picture, and the board receives that as
    // it is.
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        m_board.paste(clipboard->image());
}

// Goes through the picture handling rather than straight to the channel; sendRecord below is the
// direct way.
void Scribble::SendScribbleRecord(const ScribbleRecord& record)
{
    m_pictures.SendScribbleRecord(record);
}

void Scribble::sendRecord(const ScribbleRecord& record)
{
    m_channel.sendRecord(record);
}

void Scribble::sendFile(const QString& path)
{
    // The callback holds a guarded pointer to the label instead of this window. Progress reported
    // after the label is destroyed finds the pointer null and is dropped.
    QPointer<QLabel> panel = m_statusPanel;
    m_channel.sendFile(path, [panel](const QString& text) {
        if (panel)
            panel->setText(text);
    });
}

void Scribble::setStatus(const QString& text)
{
    m_statusPanel->setText(text);
}

void Scribble::setBusyCursor(bool busy)
{
    if (busy)
        setCursor(Qt::WaitCursor);
    else
        restoreCursor();
}

// Takes the tool from the board's state, not from the buttons. Tool 2, Text, has the I-beam, so
// the end of a wait must not simply clear the cursor.
void Scribble::restoreCursor()
{
    if (m_board.state().SelectedTool == 2)
        setCursor(Qt::IBeamCursor);
    else
        unsetCursor();
}

void Scribble::logMessage(const QString& text)
{
    m_channel.logMessage(text);
}

bool Scribble::connected() const
{
    return m_channel.connected();
}

void Scribble::showHelpTopic(const QString& topic)
{
    m_channel.showHelpTopic(topic);
}

// The previous screen source is destroyed here. The new one must not be null, as screenSize and
// CaptureScreen use it without a test.
void Scribble::setScreen(std::unique_ptr<ScreenDC> screen)
{
    m_screen = std::move(screen);
}

QSize Scribble::screenSize() const
{
    return m_screen->screenSize();
}

// The size of the canvas widget, that is, the part of the surface on view. The capture area, the
// capture frame and the picture sent are all cut to it.
QSize Scribble::surfaceSize() const
{
    return m_canvas->size();
}

// Takes the whole screen picture, cuts out the area around the wanted centre, and gives that to
// the clipboard and the board. If no screen picture can be had, it logs the reason and returns
// with both unchanged.
void Scribble::CaptureScreen(int16_t x, int16_t y)
{
    const QRect area = CaptureGeometry::area(surfaceSize(), screenSize(), x, y);
    QString error;
    QImage dc = m_screen->ScreenHDC(&error);
    if (dc.isNull()) {
        logMessage(QStringLiteral("Whiteboard: the screen cannot be captured: ") + error);
        return;
    }
    // One to one; what lies beyond the screen's edge (a surface larger than it) is black.
    const QImage picture = dc.copy(area);
    // QImage::copy made a separate image with its own pixels, so the screen picture can be
    // released before the cut-out is used.
    m_screen->ScreenRelease(dc);
    // The captured area becomes the surface's content and the clipboard's picture.
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setImage(picture);
    m_board.paste(picture);
}

// A call while the frame is visible hides it, whatever centre is passed. To move the frame it must
// be called twice.
void Scribble::DrawCaptureFrame(int16_t x, int16_t y)
{
    m_frame->toggle(CaptureGeometry::frame(surfaceSize(), screenSize(), x, y));
}

bool Scribble::captureFrameShown() const
{
    return m_frame->isVisible();
}

void Scribble::Capture_Click()
{
    CaptureScreen(GetZoomX(), GetZoomY());
}

void Scribble::SendPicture_Click()
{
    const QImage shown = m_board.surface().image().copy(QRect(QPoint(0, 0), surfaceSize()));
    // While a transfer is busy the user's clipboard is left alone. The picture is still handed on
    // below, so the picture handling decides what becomes of it.
    if (!m_board.state().busy()) {
        if (QClipboard* clipboard = QGuiApplication::clipboard())
            clipboard->setImage(shown);
    }
    m_pictures.sendPicture(shown);
}

// The dialog is modeless, so it must outlive this call and is kept in m_settings. Opening it again
// replaces the previous one, and edits not applied there are lost.
void Scribble::CSettings_Click()
{
    // Loaded afresh at each opening, so it shows the values in force.
    m_settings = std::make_unique<SCSettings>(*this, m_dialogs);
    // It takes the keyboard: a Delete meant for its boxes must not reach the board's Clear.
    m_settings->show();
    m_settings->raise();
    m_settings->activateWindow();
    m_settings->centreXBox()->setFocus();
}

// One round of auto-capture, which also sets the time of the next. Reading the interval anew each
// time lets a changed setting take effect after the next round without unticking the menu item.
void Scribble::Timer1_Timer()
{
    std::chrono::milliseconds next(5000); // a busy window tries again soon
    if (!m_board.state().busy()) {
        // The capture must come first: it pastes the new picture into the surface, which the send
        // then reads.
        Capture_Click();
        SendPicture_Click();
        // Events may run during the capture and the send, and the user may untick AutoCapture or
        // close the window. Starting the timer again below would then revive what was just
        // stopped.
        if (!m_autoCaptureTimer->isActive())
            return; // stopped meanwhile
        next = std::chrono::seconds(
            std::clamp<int32_t>(GetAutoCapture(), SCSettings::MinInterval, SCSettings::MaxInterval));
    }
    // Starting a running timer restarts its count. With an interval of 30, the 30 seconds run from
    // the end of this round, not from its beginning.
    m_autoCaptureTimer->start(next);
}

// The largest size the window can take on the screen it is on, or on the primary one if it has
// none. With no screen at all, the opening size serves as the limit.
QSize Scribble::maxWindowTwips() const
{
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return QSize(WidthTwips, HeightTwips);
    const QSize avail = screen->availableGeometry().size();
    return QSize(Twips::fromPixelsX(avail.width()), Twips::fromPixelsY(avail.height()));
}

// Takes an outer size in twips and returns whether the window changed. Qt's resize excludes the
// frame, so the frame's share is taken off first: 800 by 600 pixels outside, with a frame adding
// 16 by 39, gives 784 by 561 inside.
bool Scribble::resizeWindowTwips(QSize size)
{
    const QSize outer = Twips::toPixels(size.width(), size.height());
    const QSize frameExtra = frameGeometry().size() - geometry().size();
    // A request smaller than the contents allow is raised to their minimum, so the resulting size
    // can differ from the one asked for. The last step keeps both sides at one pixel or more.
    const QSize inner = (outer - frameExtra).expandedTo(minimumSizeHint()).expandedTo(QSize(1, 1));
    // Compared after the limits are applied: a request that ends at the present size counts as no
    // change.
    if (inner == this->size())
        return false;
    resize(inner);
    return true;
}

bool Scribble::unicodeText() const
{
    return m_channel.unicodeText();
}

// The board exists before the canvas, so a change reported during construction has nothing to
// repaint. update() only schedules a paint, so several changes in a row can be drawn together.
void Scribble::surfaceChanged()
{
    if (m_canvas)
        m_canvas->update();
}
