// SPDX-License-Identifier: GPL-3.0-or-later
// The whiteboard window headless: its controls, the mouse on the surface, the menus and boxes,
// the sizes it sends and takes, closing and loading again.
#include <DrainEvents.h>

#include "Dialogs.h"
#include "Scribble.h"
#include "ScribbleCanvas.h"
#include "ScribbleChannel.h"
#include "Twips.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QTest>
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
    QString startDir() const override { return directory; }
    int32_t& RecvBytesLeft() override { return bytesLeft; }

    QStringList files;
    QStringList log;
    QString directory = QDir::currentPath();
    int32_t bytesLeft = 0;

    QList<int16_t> commands() const
    {
        QList<int16_t> out;
        for (const auto& r : records)
            out << r.cmd;
        return out;
    }
};

QSize outerTwips(const QWidget& w)
{
    const QSize outer = w.frameGeometry().size();
    return QSize(Twips::fromPixelsX(outer.width()), Twips::fromPixelsY(outer.height()));
}

// A loaded, exposed window with nothing recorded yet.
struct Fixture {
    RecordingChannel channel;
    Scribble window{channel};
    bool opened()
    {
        window.open();
        if (!QTest::qWaitForWindowExposed(&window))
            return false;
        channel.records.clear();
        return true;
    }
    QColor pixel(int x, int y) const { return window.board().surface().image().pixelColor(x, y); }
};
} // namespace

class TestScribble : public QObject {
    Q_OBJECT
private slots:
    void layout()
    {
        RecordingChannel channel;
        Scribble w(channel);
        w.open();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.windowTitle(), QStringLiteral("Scribble"));
        QVERIFY(!(w.windowFlags() & Qt::WindowMinimizeButtonHint));
        QCOMPARE(w.StatusPanel->text(), QStringLiteral("Idle"));
        // The frame is not known before the window is first shown: the size is the inner one.
        QCOMPARE(w.size(), Twips::toPixels(Scribble::WidthTwips, Scribble::HeightTwips));
        const QRect screen = w.screen()->availableGeometry();
        QVERIFY(std::abs(w.frameGeometry().center().x() - screen.center().x()) <= 4); // within the frame
        QCOMPARE(w.Toolbar1->width(), Twips::toPixelsX(Scribble::ToolbarTwips));
        QCOMPARE(w.Picture1->geometry().left(), w.Toolbar1->geometry().right() + 1);
        const QStringList tips{"Free Hand",        "Text", "Circle", "Filled Circle", "Rectangle",
                               "Filled Rectangle", ""};
        for (int i = 0; i < 7; ++i)
            QCOMPARE(w.ToolButtons[size_t(i)]->toolTip(), tips[i]);
        QVERIFY(w.ToolButtons[0]->isChecked());
        QVERIFY(!w.ToolButtons[6]->isEnabled());
        QCOMPARE(w.CLSSCR->shortcut(), QKeySequence(Qt::Key_Delete));
        QCOMPARE(w.Paste->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_V));
        QCOMPARE(w.Copy->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_C));
        // Opening sent the font and no size.
        QCOMPARE(channel.records.value(0).cmd, ScribbleCmd::FontStyle);
        QVERIFY(!channel.commands().contains(ScribbleCmd::WindowSize));
        w.Help->trigger();
        QCOMPARE(channel.helpTopics, QStringList{"SCRIBBLE"});
    }

    // A drag on the surface with the mouse: drawn here, sent step by step.
    void freeHandWithTheMouse()
    {
        Fixture f;
        QVERIFY(f.opened());
        QWidget* surface = f.window.Picture1;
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
        ScriptedDialogs dialogs;
        dialogs.inputs << QStringLiteral("Hi");
        QVERIFY(f.opened());
        QTest::mouseClick(f.window.ToolButtons[1], Qt::LeftButton);
        QCOMPARE(dialogs.texts(), QStringList{"Enter Text"});
        QCOMPARE(f.channel.commands(), (QList<int16_t>{11, 9}));
        QCOMPARE(f.window.cursor().shape(), Qt::IBeamCursor);
        QVERIFY(f.window.ToolButtons[1]->isChecked() && !f.window.ToolButtons[0]->isChecked());
        QTest::mouseClick(f.window.ToolButtons[4], Qt::LeftButton);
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
        ScriptedDialogs dialogs;
        QVERIFY(f.opened());
        dialogs.inputs << QStringLiteral("wide");
        f.window.Thckness->trigger();
        QCOMPARE(dialogs.shown.size(), 2);
        QCOMPARE(dialogs.shown[0].text, QStringLiteral("Enter a new Thickness"));
        QCOMPARE(dialogs.shown[1].text, QStringLiteral("Numerical Value required"));
        QCOMPARE(dialogs.shown[1].title, QStringLiteral("Warning"));
        QCOMPARE(dialogs.shown[1].icon, Dialogs::Icon::Warning);
        QCOMPARE(f.window.board().surface().penWidth(), 4);
        QVERIFY(f.channel.records.isEmpty());

        dialogs.colors << QColor(0, 0, 255);
        f.window.MyColor->trigger();
        QCOMPARE(f.channel.commands(), QList<int16_t>{5});
        QCOMPARE(f.channel.records.last().vl1, 0xFF0000);

        f.window.MyFont->trigger(); // cancelled
        QCOMPARE(f.channel.records.size(), 1);
        QFont font(QStringLiteral("Serif"));
        font.setPointSizeF(8.25);
        font.setUnderline(true);
        dialogs.fonts << font;
        f.window.MyFont->trigger();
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
        Fixture f;
        ClosingDialogs dialogs;
        dialogs.window = &f.window;
        QVERIFY(f.opened());
        f.window.Thckness->trigger();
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
        f.window.Copy->trigger();
        const QImage copied = QGuiApplication::clipboard()->image();
        QCOMPARE(copied.size(), f.window.Picture1->size());
        QCOMPARE(copied.pixelColor(20, 5), QColor(Qt::black));
        f.channel.records.clear();
        f.window.activateWindow();
        QTest::keyClick(&f.window, Qt::Key_Delete);
        QTRY_COMPARE(f.channel.commands(), QList<int16_t>{1});
        QCOMPARE(f.pixel(20, 5), QColor(192, 192, 192));
        f.window.Paste->trigger();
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
        QCOMPARE(f.window.board().surface().image().size(), f.window.Picture1->size());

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
        f.window.Close->trigger();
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
};

QTEST_MAIN(TestScribble)
#include "tst_scribble.moc"
