// SPDX-License-Identifier: GPL-3.0-or-later
// The whiteboard between two copies of the program on one X screen: the program binary answers
// in server mode in its own profile and folder; the calling copy is the program's main window
// in this process. Strokes drawn here with the mouse must show on the answerer's window, which
// this test reads back from the screen, pixel for pixel in the peer colour.
#include <ProgramCopy.h>
#include <ProgramWindow.h>
#include <TestPlatform.h>

#include <CaptureGeometry.h>
#include <Dialogs.h>
#include <MainWindow.h>
#include <ScribbleCanvas.h>
#include <SettingsStore.h>
#include <WhiteboardWindow.h>

#include <wirelet/host.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

namespace {
WhiteboardWindow* shownScribble()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String("Scribble") && w->isVisible())
            return qobject_cast<WhiteboardWindow*>(w);
    }
    return nullptr;
}

// Window 0 stands for the whole screen, which brings in the other process's windows too. It
// returns whatever is on top at that place, so nothing may cover the area being read.
QImage grab(const QRect& rect)
{
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height())
        .toImage();
}

// Where the two surfaces differ, once this side's black is read as the peer's red; a text for
// the failure message, empty when they match.
QString difference(const QImage& local, const QImage& remote)
{
    // Grey is the background on both sides; red is how the peer paints strokes that are black
    // here.
    const QColor grey(192, 192, 192), red(255, 0, 0);
    int inked = 0;
    // The loops follow the remote size, so local must be at least as large; the caller crops it to
    // the same size.
    for (int y = 0; y < remote.height(); ++y) {
        for (int x = 0; x < remote.width(); ++x) {
            const QColor mine = local.pixelColor(x, y);
            const QColor expected = mine == QColor(Qt::black) ? red : mine;
            inked += mine == QColor(Qt::black);
            // A third colour here means the local drawing itself is off, which is reported as such
            // instead of being blamed on the peer.
            if (mine != grey && mine != QColor(Qt::black))
                return QStringLiteral("local pixel %1,%2 is neither ink nor background").arg(x).arg(y);
            if (remote.pixelColor(x, y) != expected)
                return QStringLiteral("pixel %1,%2 is %3 on the peer")
                    .arg(x)
                    .arg(y)
                    .arg(remote.pixelColor(x, y).name());
        }
    }
    // Two blank surfaces would match perfectly, so more than 100 black pixels are required before
    // a match counts.
    return inked > 100 ? QString() : QStringLiteral("too little ink to compare");
}
} // namespace

class TestScribbleTwoCopies : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X screen shared with the other copy");
        VELNARO_SKIP_UNLESS_CALLS_POSSIBLE(true);
        m_caller.settings.SaveSetting(QStringLiteral("Startup"), QStringLiteral("SNDMode"),
                                      QStringLiteral("0"));
        m_caller.settings.SaveSetting(QStringLiteral("Startup"), QStringLiteral("MSGWindow"),
                                      QStringLiteral("0"));
        QDir::setCurrent(m_caller.folder());
    }

    void strokesShowOnThePeer()
    {
        ScriptedDialogs& dialogs = m_caller.dialogs;
        dialogs.shown.clear();
        ProgramCopy answerer(
            "[Startup]\nSRVMode=1\nSNDMode=0\nMSGWindow=0\nusernm=Bea\nemail=bea@example.org\n");
        ProgramWindow program(m_caller);
        MainWindow& caller = program.form;
        WhiteboardWindow* w = nullptr;
        QRect peerSurface;
        openBoth(answerer, caller, w, peerSurface);
        if (QTest::currentTestFailed())
            return;

        QWidget* surface = w->canvas();
        QTest::mousePress(surface, Qt::LeftButton, {}, QPoint(20, 20));
        for (int x = 30; x <= 120; x += 10)
            QTest::mouseMove(surface, QPoint(x, 20 + (x - 20) / 3));
        QTest::mouseMove(surface, QPoint(120, 70));
        QTest::mouseRelease(surface, Qt::LeftButton, {}, QPoint(120, 70));
        QTest::mouseClick(w->toolButton(6), Qt::LeftButton); // Filled Rectangle
        QTest::mousePress(surface, Qt::LeftButton, {}, QPoint(150, 15));
        QTest::mouseMove(surface, QPoint(170, 40));
        QTest::mouseRelease(surface, Qt::LeftButton, {}, QPoint(190, 60));

        const QImage local = w->board().surface().image().copy(QRect(QPoint(0, 0), peerSurface.size()));
        QString diff;
        const bool same =
            QTest::qWaitFor([&] { return (diff = difference(local, grab(peerSurface))).isEmpty(); }, 10000);
        QVERIFY2(same, qPrintable(diff));

        // Closing ours closes the answerer's, which says so in turn.
        m_caller.messages.clear();
        w->closeAction()->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(m_caller.logged(QStringLiteral("ScribbleClose")), 10000);
        QTRY_VERIFY(grab(peerSurface).pixelColor(peerSurface.width() / 2, peerSurface.height() / 2) !=
                    QColor(192, 192, 192));
        QTRY_VERIFY(button(caller, "Scribble_But")->isEnabled());

        button(caller, "ActionButton")->click(); // hang up
        caller.close();
        QVERIFY(answerer.running());
        QVERIFY(answerer.stop());
        QCOMPARE(dialogs.texts(), QStringList{});
    }

    // A screen area captured here and sent shows on the answerer's surface pixel for pixel.
    void capturedPictureShowsOnThePeer()
    {
        ScriptedDialogs& dialogs = m_caller.dialogs;
        dialogs.shown.clear();
        ProgramCopy answerer(
            "[Startup]\nSRVMode=1\nSNDMode=0\nMSGWindow=0\nusernm=Bea\nemail=bea@example.org\n");
        ProgramWindow program(m_caller);
        MainWindow& caller = program.form;
        WhiteboardWindow* w = nullptr;
        QRect peerSurface;
        openBoth(answerer, caller, w, peerSurface);
        if (QTest::currentTestFailed())
            return;

        // A pattern on the screen, clear of both whiteboards, to capture.
        QPixmap pattern(360, 260);
        {
            QImage image(pattern.size(), QImage::Format_RGB32);
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    image.setPixel(x, y, qRgb(x % 256, y % 256, (x / 8 + y / 8) % 2 ? 40 : 220));
            pattern = QPixmap::fromImage(image);
        }
        QLabel patternWindow;
        patternWindow.setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        patternWindow.setPixmap(pattern);
        patternWindow.setGeometry(QRect(QPoint(880, 40), pattern.size()));
        patternWindow.show();
        QVERIFY(QTest::qWaitForWindowExposed(&patternWindow));
        const QPoint centre(880 + 180, 40 + 130);
        QTRY_COMPARE(grab(QRect(centre, QSize(1, 1))).pixelColor(0, 0),
                     pattern.toImage().pixelColor(180, 130));

        w->SetZoomX(int16_t(centre.x()));
        w->SetZoomY(int16_t(centre.y()));
        w->captureAction()->trigger();
        const QImage local = w->board().surface().image().copy(QRect(QPoint(0, 0), peerSurface.size()));
        const QRect area = CaptureGeometry::area(peerSurface.size(), QGuiApplication::primaryScreen()->size(),
                                                 int16_t(centre.x()), int16_t(centre.y()));
        QCOMPARE(local,
                 pattern.toImage().copy(area.translated(-880, -40)).convertToFormat(QImage::Format_RGB32));

        w->sendPictureAction()->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(grab(peerSurface).convertToFormat(QImage::Format_RGB32) == local, 10000);
        QTRY_VERIFY(!w->board().state().busy());
        QCOMPARE(w->statusPanel()->text(), QStringLiteral("Idle"));

        w->closeAction()->trigger();
        button(caller, "ActionButton")->click(); // hang up
        caller.close();
        QVERIFY(answerer.stop());
        QCOMPARE(dialogs.texts(), QStringList{});
    }

private:
    // Calls the answerer and opens the whiteboard on both; ours moves to the top left corner,
    // the answerer's surface stays where ours opened (both centre the same window).
    void openBoth(ProgramCopy& answerer, MainWindow& caller, WhiteboardWindow*& w, QRect& peerSurface)
    {
        QVERIFY(answerer.started());
        QTRY_VERIFY_WITH_TIMEOUT(listening(6001), 20000);
        caller.show();
        caller.setHostNameText(QStringLiteral("127.0.0.1"));
        button(caller, "ActionButton")->click();
        QTRY_VERIFY_WITH_TIMEOUT(m_caller.logged(QStringLiteral("MyInfoBea$$bea@example.org")), 10000);
        QTRY_VERIFY(button(caller, "Scribble_But")->isEnabled());
        button(caller, "Scribble_But")->click();
        QTRY_VERIFY_WITH_TIMEOUT((w = shownScribble()) != nullptr, 10000);
        QVERIFY(QTest::qWaitForWindowExposed(w));

        const QRect peerWindow = w->frameGeometry();
        const QPoint surfaceOffset =
            w->canvas()->mapTo(w, QPoint(0, 0)) + (w->geometry().topLeft() - w->pos());
        peerSurface = QRect(peerWindow.topLeft() + surfaceOffset, w->canvas()->size());
        caller.hide();
        w->move(0, 0);
        QTRY_COMPARE(w->pos(), QPoint(0, 0));
        // The answerer's window is up once its surface's grey shows there.
        QTRY_VERIFY_WITH_TIMEOUT(
            grab(peerSurface).pixelColor(peerSurface.width() / 2, peerSurface.height() / 2) ==
                QColor(192, 192, 192),
            10000);
    }

    TestPlatform m_caller; // the calling copy's own profile and folder
};

QTEST_MAIN(TestScribbleTwoCopies)
#include "tst_scribbletwocopies.moc"
