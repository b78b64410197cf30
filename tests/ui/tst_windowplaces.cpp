// SPDX-License-Identifier: GPL-3.0-or-later
// Windows open where they were left, per profile; a second copy of a profile opens them offset
// and leaves the places to the first.
#include "SettingsStore.h"
#include "WindowPlaces.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <memory>

namespace {

// The object name is the key under which the place is stored. The starting geometry differs from
// the 240,180,420,310 used below, so a restored window can be told from an untouched one.
std::unique_ptr<QWidget> window()
{
    auto w = std::make_unique<QWidget>();
    w->setObjectName(QStringLiteral("Probe"));
    w->resize(300, 200);
    w->move(100, 100);
    return w;
}

} // namespace

class TestWindowPlaces : public QObject {
    Q_OBJECT
private slots:
    void placeComesBack()
    {
        QTemporaryDir dir;
        SettingsStore settings(dir.filePath(QStringLiteral("settings.ini")));
        {
            // The scope ends this WindowPlaces before the next one is made on the same lock
            // directory; while it lived, the next would count as a second copy.
            WindowPlaces places(settings, dir.filePath(QStringLiteral("locks")));
            qApp->installEventFilter(&places);
            QVERIFY(places.keepsPlaces());
            auto w = window();
            w->show();
            w->move(240, 180);
            w->resize(420, 310);
            w->close();
        }
        // Stored as x,y,width,height.
        QCOMPARE(settings.GetSetting(QStringLiteral("Windows"), QStringLiteral("Probe")),
                 QStringLiteral("240,180,420,310"));
        WindowPlaces places(settings, dir.filePath(QStringLiteral("locks")));
        qApp->installEventFilter(&places);
        auto w = window();
        w->show();
        QCOMPARE(w->pos(), QPoint(240, 180));
        QCOMPARE(w->size(), QSize(420, 310));

        // A second copy of the profile while this one runs: offset, and the place stays the first's.
        WindowPlaces second(settings, dir.filePath(QStringLiteral("locks")));
        QVERIFY(!second.keepsPlaces());
        QVERIFY(second.cascade() >= 1);
        // Only one filter may see the next window: it has the same name, so the first would
        // otherwise handle it too and could store its place.
        qApp->removeEventFilter(&places);
        qApp->installEventFilter(&second);
        auto other = window();
        other->show();
        // The offset is computed, not fixed, because cascade() is only known to be at least 1. It
        // applies equally to x and y.
        const int step = second.cascade() * WindowPlaces::Step;
        QCOMPARE(other->pos(), QPoint(240 + step, 180 + step));
        // Moved well away, so that a save by the second copy would show up as a changed setting.
        other->move(10, 10);
        other->close();
        QCOMPARE(settings.GetSetting(QStringLiteral("Windows"), QStringLiteral("Probe")),
                 QStringLiteral("240,180,420,310"));
    }

    void unusablePlacesAreIgnored_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("not numbers") << QStringLiteral("left,top,wide,high");
        QTest::newRow("three fields") << QStringLiteral("1,2,3");
        QTest::newRow("no width") << QStringLiteral("10,10,0,200");
        // Four well-formed numbers with a usable size, so only the position can rule this one out.
        QTest::newRow("on no screen") << QStringLiteral("-90000,-90000,300,200");
    }
    void unusablePlacesAreIgnored()
    {
        QFETCH(QString, value);
        QTemporaryDir dir;
        SettingsStore settings(dir.filePath(QStringLiteral("settings.ini")));
        // Stored before WindowPlaces exists and before the window is shown, so the value is there
        // whenever it is read.
        settings.SaveSetting(QStringLiteral("Windows"), QStringLiteral("Probe"), value);
        WindowPlaces places(settings, dir.filePath(QStringLiteral("locks")));
        qApp->installEventFilter(&places);
        auto w = window();
        w->show();
        // A bad value is dropped whole: "10,10,0,200" must not move the window to 10,10 even
        // though only its width is unusable.
        QCOMPARE(w->pos(), QPoint(100, 100));
        QCOMPARE(w->size(), QSize(300, 200));
    }
};

QTEST_MAIN(TestWindowPlaces)
#include "tst_windowplaces.moc"
