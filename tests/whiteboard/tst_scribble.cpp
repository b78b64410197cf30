// SPDX-License-Identifier: GPL-3.0-or-later
// The whiteboard window headless: its controls, the mouse on the surface, the menus and boxes,
// the sizes it sends and takes, closing and loading again.
#include <DrainEvents.h>

#include "CaptureGeometry.h"
#include "CaptureSettingsDialog.h"
#include "Dialogs.h"
#include "ScreenDC.h"
#include "ScribbleCanvas.h"
#include "ScribbleChannel.h"
#include "Twips.h"
#include "WhiteboardWindow.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace {
class RecordingChannel : public ScribbleChannel {
public:
    QList<ScribbleRecord> records;
    int closes = 0;
    QStringList helpTopics;

    void sendRecord(const ScribbleRecord& record) override { records << record; }
    void windowClosed() override { ++closes; }
    void showHelpTopic(const QString& topic) override { helpTopics << topic; }
    void sendFile(const QString& path, const std::function<void(const QString&)>& panel) override
    {
        files << path;
        panel(QStringLiteral("Idle"));
    }
    void logMessage(const QString& text) override { log << text; }
    bool connected() const override { return true; }
    QString temporaryDir() const override { return directory; }
    int32_t& RecvBytesLeft() override { return bytesLeft; }
    bool unicodeText() const override { return unicode; }
    bool unicode = false; // both sides said "Charset UTF-8"

    QStringList files;
    QStringList log;
    QTemporaryDir temp;
    QString directory = temp.path();
    int32_t bytesLeft = 0;

    QList<int16_t> commands() const
    {
        QList<int16_t> out;
        for (const auto& r : records)
            out << r.cmd;
        return out;
    }
};

// A 640 x 480 screen whose every pixel tells where it is; or one that refuses to be grabbed.
class DrawnScreen : public ScreenDC {
public:
    explicit DrawnScreen(bool refuses = false) : m_refuses(refuses)
    {
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x)
                image.setPixel(x, y, qRgb(x % 256, y % 256, (x / 256) * 16 + (y / 256)));
    }
    QSize screenSize() const override { return image.size(); }
    QImage ScreenHDC(QString* error) override
    {
        ++grabs;
        if (m_refuses)
            *error = QStringLiteral("refused");
        return m_refuses ? QImage() : image;
    }
    QImage image{640, 480, QImage::Format_RGB32};
    int grabs = 0;

private:
    bool m_refuses;
};

// Where the surface differs from its plain grey: the shape of what is drawn, whatever its colour.
QImage inkOf(const QImage& surface)
{
    QImage mask(surface.size(), QImage::Format_Mono);
    mask.fill(0);
    for (int y = 0; y < surface.height(); ++y)
        for (int x = 0; x < surface.width(); ++x)
            if (surface.pixel(x, y) != qRgb(192, 192, 192))
                mask.setPixel(x, y, 1);
    return mask;
}

QRect inkBounds(const QImage& surface)
{
    QRect bounds;
    const QImage mask = inkOf(surface);
    for (int y = 0; y < mask.height(); ++y)
        for (int x = 0; x < mask.width(); ++x)
            if (mask.pixelIndex(x, y))
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

QSize outerTwips(const QWidget& w)
{
    const QSize outer = w.frameGeometry().size();
    return QSize(Twips::fromPixelsX(outer.width()), Twips::fromPixelsY(outer.height()));
}

// A loaded, exposed window with nothing recorded yet.
struct Fixture {
    Fixture() = default;
    explicit Fixture(Dialogs& boxes) : window(channel, boxes) {}

    RecordingChannel channel;
    ScriptedDialogs dialogs;
    WhiteboardWindow window{channel, dialogs};
    bool opened()
    {
        window.open();
        if (!QTest::qWaitForWindowExposed(&window))
            return false;
        channel.records.clear();
        return true;
    }
    QColor pixel(int x, int y) const { return window.board().surface().image().pixelColor(x, y); }
    QImage shown() const
    {
        return window.board().surface().image().copy(QRect(QPoint(0, 0), window.surfaceSize()));
    }
    DrawnScreen* useDrawnScreen(bool refuses = false)
    {
        auto screen = std::make_unique<DrawnScreen>(refuses);
        DrawnScreen* raw = screen.get();
        window.setScreen(std::move(screen));
        return raw;
    }
    void peer(int16_t cmd, int32_t vl1 = 0)
    {
        window.board().dataArrived(ScribbleRecord{cmd, vl1, 0}.encode());
    }
    // The settings dialog, opened from the menu.
    CaptureSettingsDialog* settings()
    {
        window.captureSettingsAction()->trigger();
        return window.settingsDialog();
    }
};
} // namespace

class TestScribble : public QObject {
    Q_OBJECT
private slots:
    void layout()
    {
        RecordingChannel channel;
        ScriptedDialogs dialogs;
        WhiteboardWindow w(channel, dialogs);
        w.open();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.windowTitle(), QStringLiteral("Scribble"));
        QVERIFY(!(w.windowFlags() & Qt::WindowMinimizeButtonHint));
        QCOMPARE(w.statusPanel()->text(), QStringLiteral("Idle"));
        // The frame is not known before the window is first shown: the size is the inner one.
        QCOMPARE(w.size(), Twips::toPixels(WhiteboardWindow::WidthTwips, WhiteboardWindow::HeightTwips));
        const QRect screen = w.screen()->availableGeometry();
        QVERIFY(std::abs(w.frameGeometry().center().x() - screen.center().x()) <= 4); // within the frame
        QCOMPARE(w.toolbar()->width(), Twips::toPixelsX(WhiteboardWindow::ToolbarTwips));
        QCOMPARE(w.canvas()->geometry().left(), w.toolbar()->geometry().right() + 1);
        const QStringList tips{"Free Hand",     "Text",      "Circle",
                               "Filled Circle", "Rectangle", "Filled Rectangle"};
        // Every button of the tool bar is a tool with its picture: no blank place holder.
        const QList<QToolButton*> buttons = w.toolbar()->findChildren<QToolButton*>();
        QCOMPARE(buttons.size(), tips.size());
        for (int i = 0; i < tips.size(); ++i) {
            QCOMPARE(w.toolButton(i + 1)->toolTip(), tips[i]);
            QVERIFY(!w.toolButton(i + 1)->icon().isNull());
            QVERIFY(w.toolButton(i + 1)->isEnabled());
        }
        QVERIFY(w.toolButton(1)->isChecked());
        QCOMPARE(w.clearScreenAction()->shortcut(), QKeySequence(Qt::Key_Delete));
        QCOMPARE(w.pasteAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_V));
        QCOMPARE(w.copyAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_C));
        // Opening sent the font and no size.
        QCOMPARE(channel.records.value(0).cmd, ScribbleCmd::FontStyle);
        QVERIFY(!channel.commands().contains(ScribbleCmd::WindowSize));
        w.helpAction()->trigger();
        QCOMPARE(channel.helpTopics, QStringList{"SCRIBBLE"});
    }

    // A drag on the surface with the mouse: drawn here, sent step by step.
    void freeHandWithTheMouse()
    {
        Fixture f;
        QVERIFY(f.opened());
        QWidget* surface = f.window.canvas();
        QTest::mousePress(surface, Qt::LeftButton, {}, QPoint(10, 10));
        QTest::mouseMove(surface, QPoint(60, 10));
        QTest::mouseMove(surface, QPoint(60, 40));
        QTest::mouseRelease(surface, Qt::LeftButton, {}, QPoint(60, 40));
        QCOMPARE(f.channel.commands(), (QList<int16_t>{2, 3, 3}));
        QCOMPARE(f.channel.records.last().vl1, 60);
        QCOMPARE(f.channel.records.last().vl2, 40);
        QCOMPARE(f.pixel(35, 10), QColor(Qt::black));
        QCOMPARE(f.pixel(35, 30), QColor(192, 192, 192));
        QVERIFY(!f.window.board().state().DrawOn);
    }

    // The tool bar: the Text tool asks for its text and sends it, then the tool.
    void tools()
    {
        Fixture f;
        ScriptedDialogs& dialogs = f.dialogs;
        dialogs.inputs << QStringLiteral("Hi");
        QVERIFY(f.opened());
        QTest::mouseClick(f.window.toolButton(2), Qt::LeftButton);
        QCOMPARE(dialogs.texts(), QStringList{"Enter Text"});
        QCOMPARE(f.channel.commands(), (QList<int16_t>{11, 9}));
        QCOMPARE(f.window.cursor().shape(), Qt::IBeamCursor);
        QVERIFY(f.window.toolButton(2)->isChecked() && !f.window.toolButton(1)->isChecked());
        QTest::mouseClick(f.window.toolButton(5), Qt::LeftButton);
        QCOMPARE(f.window.cursor().shape(), Qt::ArrowCursor);
        QCOMPARE(f.window.board().state().SelectedTool, int16_t(5));
        QCOMPARE(f.channel.records.last().cmd, ScribbleCmd::Tool);
        QCOMPARE(f.channel.records.last().vl1, 5);
    }

    // The Options boxes: a width that is not a number is refused with a warning; a colour and
    // a font are taken and sent; a cancelled font changes nothing.
    void options()
    {
        Fixture f;
        ScriptedDialogs& dialogs = f.dialogs;
        QVERIFY(f.opened());
        dialogs.inputs << QStringLiteral("wide");
        f.window.thicknessAction()->trigger();
        QCOMPARE(dialogs.shown.size(), 2);
        QCOMPARE(dialogs.shown[0].text, QStringLiteral("Enter a new Thickness"));
        QCOMPARE(dialogs.shown[1].text, QStringLiteral("Numerical Value required"));
        QCOMPARE(dialogs.shown[1].title, QStringLiteral("Warning"));
        QCOMPARE(dialogs.shown[1].icon, Dialogs::Icon::Warning);
        QCOMPARE(f.window.board().surface().penWidth(), 4);
        QVERIFY(f.channel.records.isEmpty());

        dialogs.colors << QColor(0, 0, 255);
        f.window.colorAction()->trigger();
        QCOMPARE(f.channel.commands(), QList<int16_t>{5});
        QCOMPARE(f.channel.records.last().vl1, 0xFF0000);

        f.window.fontAction()->trigger(); // cancelled
        QCOMPARE(f.channel.records.size(), 1);
        QFont font(QStringLiteral("Serif"));
        font.setPointSizeF(8.25);
        font.setUnderline(true);
        dialogs.fonts << font;
        f.window.fontAction()->trigger();
        QCOMPARE(f.channel.commands(), (QList<int16_t>{5, 14, 15, 16, 17, 17}));
        QCOMPARE(f.channel.records[2].vl1, 8);  // size in whole points
        QCOMPARE(f.channel.records[2].vl2, -1); // underline
        QCOMPARE(f.window.board().surface().font.family(), QStringLiteral("Serif"));
    }

    // A box answered after the window closed under it (a "ScribbleClose" handled while the box
    // ran) changes nothing and sends nothing.
    void boxOutlivesWindow()
    {
        struct ClosingDialogs : ScriptedDialogs {
            QWidget* window = nullptr;
            QString inputBox(const QString&, const QString&, const QString&, QWidget*) override
            {
                window->close();
                return QStringLiteral("9");
            }
        };
        ClosingDialogs dialogs;
        Fixture f(dialogs);
        dialogs.window = &f.window;
        QVERIFY(f.opened());
        f.window.thicknessAction()->trigger();
        QCOMPARE(f.channel.closes, 1);
        QCOMPARE(f.window.board().surface().penWidth(), 4);
        QVERIFY(f.channel.records.isEmpty());
    }

    // Copy and Paste go through the system clipboard; Del clears and tells the peer.
    void editMenu()
    {
        Fixture f;
        QVERIFY(f.opened());
        f.window.board().mousePress(QPointF(5, 5));
        f.window.board().mouseMove(QPointF(50, 5));
        f.window.board().mouseRelease(QPointF(50, 5));
        f.window.copyAction()->trigger();
        const QImage copied = QGuiApplication::clipboard()->image();
        QCOMPARE(copied.size(), f.window.canvas()->size());
        QCOMPARE(copied.pixelColor(20, 5), QColor(Qt::black));
        f.channel.records.clear();
        f.window.activateWindow();
        QTest::keyClick(&f.window, Qt::Key_Delete);
        QTRY_COMPARE(f.channel.commands(), QList<int16_t>{1});
        QCOMPARE(f.pixel(20, 5), QColor(192, 192, 192));
        f.window.pasteAction()->trigger();
        QCOMPARE(f.pixel(20, 5), QColor(Qt::black));
        QCOMPARE(f.channel.records.size(), 1);
    }

    // A user resize sends the outer size in twips; the peer's size is taken and not sent back.
    void sizes()
    {
        Fixture f;
        QVERIFY(f.opened());
        f.window.resize(f.window.size() + QSize(60, 40));
        QTRY_COMPARE(f.channel.commands(), QList<int16_t>{18});
        QCOMPARE(QSize(f.channel.records[0].vl1, f.channel.records[0].vl2), outerTwips(f.window));
        QCOMPARE(f.window.board().surface().image().size(), f.window.canvas()->size());

        f.window.board().Process_Main(18, 7200, 4320);
        QTRY_COMPARE(outerTwips(f.window), QSize(7200, 4320));
        drainEvents();
        QCOMPARE(f.channel.records.size(), 1);
    }

    // Closing runs the unload steps once; opening again loads afresh and sends the font again.
    void closeAndReload()
    {
        Fixture f;
        QVERIFY(f.opened());
        f.window.board().mousePress(QPointF(5, 5));
        f.window.board().mouseMove(QPointF(50, 5));
        f.window.board().Process_Main(5, 0x00FF00, 0);
        f.window.closeAction()->trigger();
        QVERIFY(!f.window.isVisible() && !f.window.isLoaded());
        QCOMPARE(f.channel.closes, 1);
        f.window.close();
        QCOMPARE(f.channel.closes, 1);
        f.channel.records.clear();
        f.window.open();
        QVERIFY(f.window.isLoaded());
        QCOMPARE(f.channel.records.value(0).cmd, ScribbleCmd::FontStyle);
        QVERIFY(!f.channel.commands().contains(ScribbleCmd::WindowSize));
        ScribbleState fresh;
        fresh.SizeFromPeer = false; // opened at an unchanged size: the next resize is the user's
        QCOMPARE(f.window.board().state(), fresh);
        QCOMPARE(f.pixel(20, 5), QColor(192, 192, 192));
        f.channel.records.clear();
        f.window.resize(f.window.size() + QSize(30, 0));
        QTRY_COMPARE(f.channel.commands(), QList<int16_t>{18});
    }

    // "C&apture!" copies the area around the capture centre one to one into the surface and onto
    // the clipboard, and sends nothing. A screen that refuses grabs leaves the surface as it was.
    void capture()
    {
        Fixture f;
        QVERIFY(f.opened());
        DrawnScreen* screen = f.useDrawnScreen();
        f.window.SetZoomX(300);
        f.window.SetZoomY(10); // below its low bound: the area starts at the top
        f.window.captureAction()->trigger();
        const QRect area = CaptureGeometry::area(f.window.surfaceSize(), QSize(640, 480), 300, 10);
        QCOMPARE(area.top(), 0);
        QCOMPARE(f.shown(), screen->image.copy(area));
        QCOMPARE(QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32), f.shown());
        QVERIFY(f.channel.records.isEmpty());

        const QImage before = f.shown();
        f.useDrawnScreen(true);
        f.window.captureAction()->trigger();
        QCOMPARE(f.shown(), before);
        QCOMPARE(f.channel.log.size(), 1);
        QVERIFY(f.channel.log.first().contains(QStringLiteral("refused")));
    }

    // "&Send!": the hourglass until 7; the sender's status after the file waits for the peer.
    void sendPicture()
    {
        Fixture f;
        QVERIFY(f.opened());
        f.window.sendPictureAction()->trigger();
        QCOMPARE(f.channel.commands(), QList<int16_t>{6});
        QCOMPARE(f.window.cursor().shape(), Qt::WaitCursor);
        f.window.board().mousePress(QPointF(5, 5)); // busy: no input
        QCOMPARE(f.channel.records.size(), 1);
        f.peer(8);
        QCOMPARE(f.channel.files, QStringList{QDir(f.channel.directory).filePath("temp.bmp")});
        QCOMPARE(f.window.statusPanel()->text(),
                 QStringLiteral("Waiting for Acknowlgement from Remote Machine"));
        f.peer(7);
        QCOMPARE(f.window.statusPanel()->text(), QStringLiteral("Idle"));
        QCOMPARE(f.window.cursor().shape(), Qt::ArrowCursor);
        QVERIFY(!QFile::exists(QDir(f.channel.directory).filePath("temp.bmp")));
    }

    // Auto-capture: the menu's check starts the timer at the interval; a tick captures and sends,
    // a tick while a picture is out only retries after 5 s; a new interval counts from the next tick.
    void autoCapture()
    {
        Fixture f;
        QVERIFY(f.opened());
        DrawnScreen* screen = f.useDrawnScreen();
        f.window.autoCaptureAction()->trigger();
        QVERIFY(f.window.autoCaptureAction()->isChecked() && f.window.autoCaptureTimer().isActive());
        QCOMPARE(f.window.autoCaptureTimer().interval(), 30000);
        f.window.Timer1_Timer();
        QCOMPARE(screen->grabs, 1);
        QCOMPARE(f.channel.commands(), QList<int16_t>{6});
        QCOMPARE(f.window.autoCaptureTimer().interval(), 30000);
        f.window.SetAutoCapture(45);
        QCOMPARE(f.window.autoCaptureTimer().interval(), 30000);
        f.window.Timer1_Timer(); // still waiting for 8
        f.peer(8);
        f.window.Timer1_Timer(); // and for 7
        QCOMPARE(screen->grabs, 1);
        QCOMPARE(f.channel.commands(), QList<int16_t>{6});
        QCOMPARE(f.window.autoCaptureTimer().interval(), 5000);
        f.peer(7);
        f.window.Timer1_Timer();
        QCOMPARE(screen->grabs, 2);
        QCOMPARE(f.channel.commands(), (QList<int16_t>{6, 6}));
        QCOMPARE(f.window.autoCaptureTimer().interval(), 45000);
        f.window.autoCaptureAction()->trigger();
        QVERIFY(!f.window.autoCaptureAction()->isChecked() && !f.window.autoCaptureTimer().isActive());
        // Closing stops it too.
        f.window.autoCaptureAction()->trigger();
        f.window.closeAction()->trigger();
        QVERIFY(!f.window.autoCaptureAction()->isChecked() && !f.window.autoCaptureTimer().isActive());
    }

    // The settings dialog: on top and modeless, filled from the window; the bars write the boxes
    // but typing leaves the bars; "&View" held shows the frame; "&Help" its topic.
    void settingsDialog()
    {
        Fixture f;
        QVERIFY(f.opened());
        f.useDrawnScreen();
        CaptureSettingsDialog* d = f.settings();
        QVERIFY(d && d->isVisible() && !d->isModal());
        QCOMPARE(d->windowTitle(), QStringLiteral("Scribble Settings"));
        QVERIFY(d->windowFlags() & Qt::WindowStaysOnTopHint);
        QCOMPARE(d->size(), Twips::toPixels(7125, 3300));
        QCOMPARE(d->centreXBox()->text(), QStringLiteral("100"));
        QCOMPARE(d->centreYBox()->text(), QStringLiteral("100"));
        QCOMPARE(d->intervalBox()->text(), QStringLiteral("30"));
        QCOMPARE(d->screenWidthLabel()->text(), QStringLiteral("640"));
        QCOMPARE(d->screenHeightLabel()->text(), QStringLiteral("480"));
        QCOMPARE(d->captureWidthLabel()->text(), QString::number(f.window.canvas()->width()));
        QCOMPARE(d->captureHeightLabel()->text(), QString::number(f.window.canvas()->height()));
        d->centreXBar()->setValue(d->centreXBar()->maximum());
        QCOMPARE(d->centreXBox()->text(), QStringLiteral("640"));
        d->centreXBox()->setText(QStringLiteral("300"));
        QCOMPARE(d->centreXBar()->value(), 640);
        d->centreYBox()->setText(QStringLiteral("200"));

        QTest::mousePress(d->viewButton(), Qt::LeftButton);
        QVERIFY(f.window.captureFrameShown());
        QTest::mouseRelease(d->viewButton(), Qt::LeftButton);
        QVERIFY(!f.window.captureFrameShown());

        QTest::mouseClick(d->helpButton(), Qt::LeftButton);
        QCOMPARE(f.channel.helpTopics, QStringList{"SCRIBBLE Options"});
    }

    // The frame stands one pixel outside the capture area for the boxes' centre.
    void captureFrame()
    {
        Fixture f;
        QVERIFY(f.opened());
        f.useDrawnScreen();
        f.window.DrawCaptureFrame(300, 200);
        QWidget* frame = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("CaptureFrame"))
                frame = w;
        QVERIFY(frame && frame->isVisible());
        const QRect area = CaptureGeometry::area(f.window.surfaceSize(), QSize(640, 480), 300, 200);
        QCOMPARE(frame->geometry(), area.adjusted(-1, -1, 1, 1));
        QVERIFY(frame->testAttribute(Qt::WA_TransparentForMouseEvents));
        QVERIFY(frame->windowFlags() & Qt::WindowStaysOnTopHint);
        f.window.DrawCaptureFrame(300, 200);
        QVERIFY(!frame->isVisible());
    }

    // Every change of a box's text is checked: what is not a number (or, for the centre, not a
    // 16-bit one; for the interval, not 1 to 86400 seconds) is replaced with a message.
    void settingsTextChecks_data()
    {
        QTest::addColumn<int>("box"); // 0 CapX, 1 CapY, 2 AutoCapture
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("left");
        QTest::newRow("centre emptied") << 0 << ""
                                        << "0";
        QTest::newRow("centre not a number") << 1 << "abc"
                                             << "0";
        QTest::newRow("centre beyond 16 bits") << 0 << "40000"
                                               << "0";
        QTest::newRow("centre negative is a number") << 1 << "-20"
                                                     << "-20";
        QTest::newRow("centre with a fraction") << 0 << "12.5"
                                                << "12.5";
        QTest::newRow("interval emptied") << 2 << ""
                                          << "10";
        QTest::newRow("interval zero") << 2 << "0"
                                       << "10";
        QTest::newRow("interval negative") << 2 << "-5"
                                           << "10";
        QTest::newRow("interval beyond a day") << 2 << "86401"
                                               << "10";
        QTest::newRow("interval of a day") << 2 << "86400"
                                           << "86400";
    }
    void settingsTextChecks()
    {
        QFETCH(int, box);
        QFETCH(QString, typed);
        QFETCH(QString, left);
        Fixture f;
        ScriptedDialogs& dialogs = f.dialogs;
        QVERIFY(f.opened());
        CaptureSettingsDialog* d = f.settings();
        QLineEdit* edit = box == 0 ? d->centreXBox() : box == 1 ? d->centreYBox() : d->intervalBox();
        edit->setText(typed);
        QCOMPARE(edit->text(), left);
        QCOMPARE(dialogs.texts(), left == typed ? QStringList{} : QStringList{"Enter a numerical value"});
    }

    // "&Close" gives the boxes' values to the window; the close box gives nothing back.
    void settingsCloseVersusCloseBox()
    {
        Fixture f;
        QVERIFY(f.opened());
        CaptureSettingsDialog* d = f.settings();
        d->centreXBox()->setText(QStringLiteral("300"));
        d->centreYBox()->setText(QStringLiteral("200.5"));
        d->intervalBox()->setText(QStringLiteral("45"));
        d->close();
        QCOMPARE(f.window.GetZoomX(), int16_t(100));
        QCOMPARE(f.window.GetAutoCapture(), 30);
        d = f.settings();
        QCOMPARE(d->centreXBox()->text(), QStringLiteral("100"));
        d->centreXBox()->setText(QStringLiteral("300"));
        d->centreYBox()->setText(QStringLiteral("200.5"));
        d->intervalBox()->setText(QStringLiteral("45"));
        QTest::mouseClick(d->closeButton(), Qt::LeftButton);
        QVERIFY(!d->isVisible());
        QCOMPARE(f.window.GetZoomX(), int16_t(300));
        QCOMPARE(f.window.GetZoomY(), int16_t(200)); // halves to the even neighbour
        QCOMPARE(f.window.GetAutoCapture(), 45);
        // A new whiteboard window starts again from the defaults.
        f.window.closeAction()->trigger();
        f.window.open();
        QCOMPARE(f.window.GetZoomX(), int16_t(100));
        QCOMPARE(f.window.GetAutoCapture(), 30);
    }

    void textReachesThePeerAsStamped_data()
    {
        QTest::addColumn<bool>("unicode");
        QTest::addColumn<QString>("stamped");
        QTest::newRow("both agreed UTF-8: carried as it is") << true << QStringLiteral("Hi Bob! Привет");
        QTest::newRow("older peer: stamped as it will see it") << false << QStringLiteral("Hi Bob! ??????");
    }
    // A text outside Latin-1, stamped by the user on one board, looks the same on the peer's:
    // as UTF-8 when both agreed on it, else with the '?' the peer gets on both boards.
    void textReachesThePeerAsStamped()
    {
        QFETCH(bool, unicode);
        QFETCH(QString, stamped);
        Fixture alice, bob;
        alice.channel.unicode = bob.channel.unicode = unicode;
        QVERIFY(alice.opened() && bob.opened());
        ScriptedDialogs& dialogs = alice.dialogs;
        dialogs.inputs << QStringLiteral("Hi Bob! Привет");
        QTest::mouseClick(alice.window.toolButton(2), Qt::LeftButton);
        QTest::mouseClick(alice.window.canvas(), Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(alice.window.board().state().PlaceText, stamped);
        for (const ScribbleRecord& r : alice.channel.records) {
            QVERIFY2(r.vl1 >= 1 && r.vl1 <= 255, "a code the peer reads as one byte");
            bob.window.board().dataArrived(r.encode());
        }
        QCOMPARE(bob.window.board().state().RemoteText.trimmed().size(),
                 unicode ? stamped.toUtf8().size() : stamped.size());
        const QImage a = inkOf(alice.shown()), b = inkOf(bob.shown());
        QVERIFY(!inkBounds(alice.shown()).isEmpty());
        QVERIFY2(a == b, "the two boards show different text");
    }

    // A peer's font size of 0 draws its text in this side's size, not in an invisible point.
    void peerFontSizeZeroUsesOwnSize()
    {
        Fixture f;
        QVERIFY(f.opened());
        f.window.board().dataArrived(ScribbleRecord{ScribbleCmd::FontSize, 0, 0}.encode() +
                                     ScribbleRecord{ScribbleCmd::TextFirst, 'H', 'H'}.encode() +
                                     ScribbleRecord{ScribbleCmd::TextPlace, 10, 10}.encode());
        const QRect ink = inkBounds(f.shown());
        QVERIFY2(ink.height() >= QFontMetrics(f.window.board().surface().font).capHeight() - 1,
                 qPrintable(QStringLiteral("text %1 pixels high").arg(ink.height())));
    }

    // The settings dialog takes the keyboard when it opens: the Delete the user meant for its
    // box goes there and does not clear both boards.
    void settingsTakeTheKeyboard()
    {
        Fixture f;
        ScriptedDialogs& dialogs = f.dialogs;
        QVERIFY(f.opened());
        f.window.activateWindow();
        QTRY_VERIFY(f.window.isActiveWindow());
        f.window.board().dataArrived(ScribbleRecord{ScribbleCmd::Press, 5, 5}.encode() +
                                     ScribbleRecord{ScribbleCmd::FreeHand, 60, 40}.encode());
        CaptureSettingsDialog* d = f.settings();
        QTRY_VERIFY(d->isActiveWindow());
        QCOMPARE(QApplication::focusWidget(), d->centreXBox());
        d->centreXBox()->selectAll();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
        QVERIFY(!f.channel.commands().contains(ScribbleCmd::Clear));
        QVERIFY(!inkBounds(f.shown()).isEmpty());
        QCOMPARE(d->centreXBox()->text(), QStringLiteral("0")); // emptied, so set to 0 with its message
        QCOMPARE(dialogs.texts(), QStringList{"Enter a numerical value"});
    }
};

QTEST_MAIN(TestScribble)
#include "tst_scribble.moc"
