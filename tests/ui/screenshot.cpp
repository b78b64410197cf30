// SPDX-License-Identifier: GPL-3.0-or-later
// Developer tool, not a test: shows the main window (and, with --all, its small windows) on the
// display and saves a grab of the screen, to look at the layout under Xvfb:
//   xvfb-run -a env QT_QPA_PLATFORM=xcb ui_screenshot out.png [--all] [--settings TAB] [--irc]
//   [--answering] [--talk]
#include "AboutWindow.h"
#include "AnsweringMachineWindow.h"
#include "AnsweringService.h"
#include "CallSession.h"
#include "DirectoryWindow.h"
#include "Help.h"
#include "IrcDirectory.h"
#include "LeaveMessageWindow.h"
#include "MainWindow.h"
#include "PictureLists.h"
#include "SettingsDialog.h"
#include "SettingsStore.h"
#include "SoundPreview.h"
#include "SystemMessages.h"
#include "TalkService.h"
#include "TalkWindow.h"
#include "TestPlatform.h"

#include <cstdio>
#include <memory>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPainter>
#include <QScreen>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

// Shows the main window over a TestPlatform, opens whichever further windows the options ask for,
// then lets timers take the pictures once the event loop runs. The output path is whatever stands
// first on the command line, so options have to follow it. With no arguments it falls back to
// screenshot.png in the current directory.
int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    const QString out = args.value(1, QStringLiteral("screenshot.png"));
    if (args.contains(QStringLiteral("--icons"))) {
        // Both picture lists side by side: ImgIcons on the top row, ImageList1 below.
        QImage sheet(13 * 56, 2 * 56, QImage::Format_ARGB32);
        sheet.fill(Qt::white);
        QPainter p(&sheet);
        for (int i = 1; i <= Pictures::Count; ++i) {
            p.drawPixmap((i - 1) * 56 + 4, 4, ImgIcons(i).pixmap(48, 48));
            p.drawPixmap((i - 1) * 56 + 4, 60, ImageList1(i).pixmap(48, 48));
        }
        // The painter has to let go of the image before it is saved.
        p.end();
        return sheet.save(out) ? 0 : 1;
    }
    TestPlatform platform;
    // Set before MainWindow is constructed, since the window is given these same settings.
    platform.setStartup(QStringLiteral("MSGWindow"),
                        args.contains(QStringLiteral("--all")) ? QStringLiteral("1") : QStringLiteral("0"));
    MainWindow form(platform.settings, platform.dialogs, platform.messages);
    // The session needs the form to be built and the form needs the session to start, hence the
    // separate start() call. Both are declared after platform and so are destroyed before it.
    CallSession session(platform.context, form);
    form.start(session);
    form.show();
    AboutWindow about;
    if (args.contains(QStringLiteral("--about"))) {
        about.show();
        about.move(20, 20);
    }
    // indexOf() gives -1 for an absent option, and index 0 is the program's own name, so only n >
    // 0 counts as given.
    if (const int n = args.indexOf(QStringLiteral("--log")); n > 0) {
        // How long the shown System Messages window takes to collect a flood of lines.
        form.OpenSystemMessages();
        // A missing or non-numeric count becomes 0, which skips the flood and leaves only the
        // second measurement.
        const int lines = args.value(n + 1).toInt();
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < lines; ++i) {
            platform.messages.LogMessage(QStringLiteral("MyInfoUser %1$$user%1@example.org").arg(i));
            if (i % 100 == 0)
                QCoreApplication::processEvents();
        }
        std::printf("%d lines in %lld ms\n", lines, static_cast<long long>(t.elapsed()));
        t.restart();
        for (int i = 0; i < 1000; ++i) {
            platform.messages.LogMessage(QStringLiteral("one more line"));
            QCoreApplication::processEvents();
        }
        std::printf("then 1000 lines, one per pass of the event loop, in %lld ms\n",
                    static_cast<long long>(t.elapsed()));
    }
    // The Settings dialog on one of its tabs (0 to 4), shown without waiting.
    PlayerSoundPreview preview(session.soundPlayer());
    // Declared outside the block so that the dialog stays up while the event loop runs. It is
    // destroyed before its parent form, which therefore does not delete it a second time.
    std::unique_ptr<SettingsDialog> settings;
    if (const int n = args.indexOf(QStringLiteral("--settings")); n > 0) {
        settings = std::make_unique<SettingsDialog>(platform.settings, platform.dialogs, preview,
                                                    SettingsDialog::Hooks{}, &form);
        settings->tabs()->setCurrentIndex(args.value(n + 1).toInt());
        settings->show();
    }
    if (args.contains(QStringLiteral("--irc"))) {
        session.directory().open(&form);
        DirectoryWindow* w = session.directory().window();
        // Puts a user straight into the client's list, so the picture has a row without waiting
        // for a server to send one.
        w->client().users().add(IrcUser{QStringLiteral("Ann Example"), QStringLiteral("192.0.2.7"),
                                        QStringLiteral("v192027!~xvln@192.0.2.7")});
        // Has to fire before the 1500 ms timer below, which ends the program. The picture goes
        // beside the main one: for shots/a.png it is shots/irc.png.
        QTimer::singleShot(1000, &app, [w, out] {
            w->grab().save(QFileInfo(out).dir().filePath(QStringLiteral("irc.png")));
        });
    }
    if (args.contains(QStringLiteral("--answering"))) {
        // The answering machine with two messages, and the leave-message window.
        MessageStore store = session.answering().store();
        // Both messages are stored before the machine's window is opened. The second leaves its
        // third field empty, so a filled and an empty one are both there.
        store.Add_Entry(1, {QStringLiteral("Ann Example"), MessageStore::nowText(),
                            QStringLiteral("ann@example.org"), QStringLiteral("ann-pc"),
                            QStringLiteral("192.0.2.7")});
        store.Add_Entry(2, {QStringLiteral("Bob"), MessageStore::nowText(), QString(),
                            QStringLiteral("bob-pc"), QStringLiteral("192.0.2.8")});
        form.OpenAnsweringMachine();
        session.windows().open(ServiceWindows::Window::LeaveMessage);
        QTimer::singleShot(1000, &app, [&session, out] {
            const QDir dir = QFileInfo(out).dir();
            session.answering().machineWindow()->grab().save(dir.filePath(QStringLiteral("anform.png")));
            session.answering().leaveWindow()->grab().save(dir.filePath(QStringLiteral("lmessage.png")));
        });
    }
    if (args.contains(QStringLiteral("--talk"))) {
        // The talk window and, over it, its sensitivity dialog.
        session.talk().open();
        session.talk().window()->move(20, 20);
        session.talk().window()->setupAction()->trigger();
    }
    if (args.contains(QStringLiteral("--help-viewer")))
        ShowHelpTopic(QStringLiteral("Voice Communications"));
    // The delay gives the windows time to appear and paint. Capturing by reference is fine, as the
    // timer fires inside exec(), while main's locals still exist.
    QTimer::singleShot(1500, &app, [&] {
        // Window 0 means the whole screen, with windows overlapping as they stand; the widget
        // grabs below render one window each, even where another covers it.
        QGuiApplication::primaryScreen()->grabWindow(0).save(out);
        form.grab().save(QFileInfo(out).dir().filePath(QStringLiteral("mainform.png")));
        if (TalkWindow* talk = session.talk().window())
            talk->grab().save(QFileInfo(out).dir().filePath(QStringLiteral("talk.png")));
        QCoreApplication::exit(0);
    });
    return QApplication::exec();
}
