// SPDX-License-Identifier: GPL-3.0-or-later
// The main window headless: start-up on an empty and on a filled store, server mode on port
// 6001 (inside a private network namespace), the host boxes, item help, leaving the program,
// and the System Messages and About windows.
#include <ControlPeer.h>
#include <DrainEvents.h>
#include <ExitAfterTests.h>
#include <RawPeer.h>

#include "AboutWindow.h"
#include "CallCore.h"
#include "ComponentSetup.h"
#include "Dialogs.h"
#include "DirectoryWindow.h"
#include "HelpViewer.h"
#include "IrcDirectory.h"
#include "MainWindow.h"
#include "Notifier.h"
#include "ProgramState.h"
#include "ProgramWindow.h"
#include "ScreenPointer.h"
#include "ServiceWindows.h"
#include "SettingsDialog.h"
#include "SettingsStore.h"
#include "StartupActions.h"
#include "SystemMessages.h"
#include "SystemMessagesWindow.h"
#include "TestPlatform.h"
#include "WireletControl.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

#include <memory>
#include <optional>

// Lets the enum travel in a QVariant: actionButtonCaptionAndClicks reads it back from the
// arguments its signal spy recorded. The macro has to stand outside any namespace and before that
// use.
Q_DECLARE_METATYPE(CallView::Control)

namespace {

// A service window that only writes down what was done to it.
class RecordingWindow : public ServiceWindow {
public:
    // Keeps references to the log and the state, so both must outlive the window. Windows that
    // share one log write their lines in the order in which the program called them.
    RecordingWindow(QString name, QStringList& log, const ProgramState& state)
        : m_name(std::move(name)), m_log(log), m_state(state)
    {}
    void open() override
    {
        // The suffix records AnsweringOn as it is at the moment of opening. A flag set only
        // afterwards would leave it out and fail the comparison.
        m_log << QStringLiteral("open ") + m_name +
                     (m_state.AnsweringOn ? QStringLiteral(" answering") : QString());
        m_open = true;
    }
    void close() override
    {
        // Written whether or not the window was open, so the log shows every call to close, even
        // for a window that was never opened.
        m_log << QStringLiteral("close ") + m_name;
        m_open = false;
    }
    bool isOpen() const override { return m_open; }

private:
    QString m_name;
    QStringList& m_log;
    const ProgramState& m_state;
    bool m_open = false;
};

} // namespace

// init gives each test a fresh platform with its own settings store, but no program. The test
// fills the store first and then calls start(), because the startup options are read while the
// program comes up. cleanup takes everything down again, also after a failed check.
class TestMainForm : public QObject {
    Q_OBJECT

private:
    // Owns the settings, the messages and the scripted dialogs that the program is built on, so it
    // has to be made first and go last.
    std::unique_ptr<TestPlatform> m_platform;
    std::optional<ComponentSetup::MessageBoxRouting> m_componentBoxes; // to this test's dialogs
    std::unique_ptr<ProgramWindow> m_program;
    // Points into m_program and is valid only while that program lives, so it is cleared before
    // each reset.
    MainWindow* m_form = nullptr;
    // Points into m_platform. The dialogs record what would have been shown, so a test can compare
    // the texts or check that there were none.
    ScriptedDialogs* m_dialogs = nullptr;

    SettingsStore& store() { return m_platform->settings; }
    // Writes to the Startup section. Options that take effect at start-up have to be set before
    // start().
    void setStartup(const char* key, const QString& value)
    {
        store().SaveSetting(QStringLiteral("Startup"), QLatin1String(key), value);
    }
    MainWindow& start()
    {
        // A test that starts twice must reset m_program first. Assigning over a live program would
        // build the new one before the old one is destroyed, and both would exist side by side on
        // one platform.
        m_program = std::make_unique<ProgramWindow>(*m_platform);
        m_form = &m_program->form;
        m_form->show();
        return *m_form;
    }
    ProgramState& state() { return m_program->session.state(); }
    // Looks the name up in the whole tree under the main window. A missing child ends the whole
    // test program through qFatal instead of failing one test, so callers use the result without
    // checking it.
    template <typename T> T* child(const char* name)
    {
        T* w = m_form->findChild<T*>(QLatin1String(name));
        if (!w)
            qFatal("no child %s", name);
        return w;
    }
    QAction* action(const char* name) { return child<QAction>(name); }
    QString statusPanel() { return child<QLabel>("StatusPanel")->text(); }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(ComponentSetup::ensureRegistered(&error), qPrintable(error));
    }

    void init()
    {
        m_platform = std::make_unique<TestPlatform>();
        m_dialogs = &m_platform->dialogs;
        // Comes after the platform, because it is given the platform's dialogs.
        m_componentBoxes.emplace(m_platform->dialogs);
        // The program remembers the current directory as its StartDir, and leaving() moves away
        // from it, so each test begins in its own folder.
        QDir::setCurrent(m_platform->folder());
    }

    void cleanup()
    {
        // The order is the reverse of the building: the program goes while its platform still
        // exists, and the message box routing goes before the dialogs it leads to.
        m_form = nullptr;
        m_program.reset();
        // The pointer shape belongs to the application and not to the window. A test that fails in
        // the middle of item help would otherwise hand it on to the next one.
        ScreenPointer::restoreDefault();
        m_componentBoxes.reset();
        m_dialogs = nullptr;
        m_platform.reset();
    }

    void firstStartOnEmptyStore()
    {
        MainWindow& form = start();
        QCOMPARE(form.windowTitle(), QStringLiteral("Velnaro"));
        QCOMPARE(statusPanel(), QStringLiteral("Velnaro"));
        QVERIFY(!form.serverOptionTicked());
        QVERIFY(!action("Server")->isChecked());
        QVERIFY(form.soundStatusTicked());
        QVERIFY(action("Sound")->isChecked());
        // Called with false, this returns the window if there is one and null otherwise, so it
        // also serves as the test for its existence.
        QVERIFY(form.systemMessagesWindow(false) && form.systemMessagesWindow(false)->isVisible());
        QVERIFY(action("NSound")->isChecked());
        QVERIFY(!action("HSound")->isChecked());
        QVERIFY(!action("HSound")->isEnabled());
        QCOMPARE(state().QualityLevel, 1);

        auto* host = child<QComboBox>("HostName");
        // An empty address book gets the one entry "localhost", which is also written to the
        // store. The box itself stays blank on this first start and shows the entry only from the
        // second start on.
        QCOMPARE(host->count(), 1);
        QCOMPARE(host->itemText(0), QStringLiteral("localhost"));
        QCOMPARE(host->currentText(), QString());
        QCOMPARE(store().GetSetting(QStringLiteral("AddBook"), QStringLiteral("Add1")),
                 QStringLiteral("localhost"));

        auto* actionButton = child<QToolButton>("ActionButton");
        // Enabled although both host boxes are empty: the button is disabled when editing empties
        // them, not by the start.
        QVERIFY(actionButton->isEnabled());
        QCOMPARE(actionButton->text(), QStringLiteral("Connect"));
        // The service buttons have no use without a call, so they start disabled.
        for (const char* name : {"Chat", "AMachine", "TalkBut", "Delay", "Scribble_But"})
            QVERIFY2(!child<QToolButton>(name)->isEnabled(), name);

        // The local host as the component reports it.
        QVERIFY(form.sockets().Sock1->isValid());
        QVERIFY(!child<QLineEdit>("MyHost")->text().isEmpty());
        QVERIFY(!child<QLineEdit>("MyHostIP")->text().isEmpty());

        // The filler is 1400 characters long, each of them the digit 1.
        QCOMPARE(state().CmdFiller, QString(1400, QLatin1Char('1')));
        QCOMPARE(state().StartDir, QDir::currentPath());
        QCOMPARE(state().MyRole, 0);
        QCOMPARE(state().SensitivityLevel, int16_t(6));
        QVERIFY(m_dialogs->shown.isEmpty());
    }

    void secondStartShowsFirstEntry()
    {
        start();
        // Cleared first, so that it never points at the destroyed window. The platform stays, so
        // the second program reads the store that the first one wrote.
        m_form = nullptr;
        m_program.reset();
        start();
        QCOMPARE(child<QComboBox>("HostName")->currentText(), QStringLiteral("localhost"));
    }

    // An option is on only if its value is the number 1 after blanks are dropped. So " 1 " and
    // "1.0" are on, while "2", "-1" and the word "yes" are off.
    void startupOptions_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("on");
        QTest::newRow("1 is on") << "1" << true;
        QTest::newRow("0 is off") << "0" << false;
        QTest::newRow("2 is off") << "2" << false;
        QTest::newRow("blanks around 1 still 1") << " 1 " << true;
        QTest::newRow("1.0 is the number 1") << "1.0" << true;
        QTest::newRow("a word is off") << "yes" << false;
        QTest::newRow("-1 is off") << "-1" << false;
    }
    void startupOptions()
    {
        QFETCH(QString, value);
        QFETCH(bool, on);
        // The three options get the same value, so a single expected flag serves all the checks
        // below.
        for (const char* key : {"SNDMode", "MSGWindow", "QSound"})
            setStartup(key, value);
        MainWindow& form = start();
        QCOMPARE(form.soundStatusTicked(), on);
        QCOMPARE(form.systemMessagesWindow(false) != nullptr, on);
        QCOMPARE(action("HSound")->isChecked(), on);
        QCOMPARE(action("NSound")->isChecked(), !on);
        // High quality is level 2 and normal quality is level 1, which is also the level on an
        // empty store.
        QCOMPARE(state().QualityLevel, on ? 2 : 1);
        QVERIFY(!action("HSound")->isEnabled()); // high quality comes only from the setting
    }

    void serverModeListensAndAccepts()
    {
        setStartup("SRVMode", QStringLiteral("1"));
        MainWindow& form = start();
        QCOMPARE(statusPanel(), QStringLiteral("Listening"));
        QVERIFY(form.serverOptionTicked());
        QVERIFY(action("Server")->isChecked());
        QVERIFY(form.sockets().Sock2->IsListening());

        // Set up before the caller connects, so the signal cannot be missed. The wait below runs
        // the event loop in which the request arrives.
        QSignalSpy request(form.sockets().Sock2, &WireletControl::ConnectionRequest);
        RawPeer caller;
        QVERIFY(caller.connect(6001));
        QVERIFY(request.wait(5000));
    }

    void serverToggleWhileConnectedChangesNothing()
    {
        setStartup("SRVMode", QStringLiteral("1"));
        MainWindow& form = start();
        WireletControl* sock2 = form.sockets().Sock2;
        // The call core accepts; without it the test stands in for it.
        connect(sock2, &WireletControl::ConnectionRequest, sock2, [sock2] {
            // Accepts only if the core has not done so already, because both may receive the same
            // request.
            if (!sock2->IsConnected())
                sock2->Accept();
        });
        RawPeer caller;
        QVERIFY(caller.connect(6001));
        QTRY_VERIFY(sock2->IsConnected());
        const QString status = statusPanel();

        // Both ways of toggling are tried. Two toggles that each took effect would leave the ticks
        // as they began, so the connection and the status text are checked as well.
        action("Server")->trigger();
        action("ServerOption")->trigger();
        QVERIFY(form.serverOptionTicked());
        QVERIFY(action("Server")->isChecked());
        QVERIFY(sock2->IsConnected());
        QCOMPARE(statusPanel(), status);
    }

    void serverToggleOffStopsListening()
    {
        setStartup("SRVMode", QStringLiteral("1"));
        MainWindow& form = start();
        // The program started in server mode, so one press switches it off.
        action("Server")->trigger();
        QVERIFY(!form.serverOptionTicked());
        QVERIFY(!action("Server")->isChecked());
        QCOMPARE(statusPanel(), QStringLiteral("Idle"));
        QVERIFY(!form.sockets().Sock2->IsListening());
        QVERIFY(!RawPeer().connect(6001)); // refused

        action("ServerOption")->trigger(); // the menu item does the same while idle
        QVERIFY(form.serverOptionTicked());
        QVERIFY(action("Server")->isChecked());
        QCOMPARE(statusPanel(), QStringLiteral("Listening"));
        RawPeer caller;
        QVERIFY(caller.connect(6001));
    }

    void soundToggleKeepsMenuAndButtonTogether()
    {
        MainWindow& form = start();
        // Sound is on by default in an empty store, so this press turns it off. The menu and the
        // button are then driven in turn, and each time both have to show the new state.
        action("Sound")->trigger();
        QVERIFY(!form.soundStatusTicked());
        QVERIFY(!action("Sound")->isChecked());
        action("SoundStatus")->trigger();
        QVERIFY(form.soundStatusTicked());
        QVERIFY(action("Sound")->isChecked());
    }

    void hostBoxesAndActionButton()
    {
        store().SaveSetting(QStringLiteral("AddBook"), QStringLiteral("Add1"),
                            QStringLiteral("peer.example"));
        MainWindow& form = start();
        auto* host = child<QComboBox>("HostName");
        auto* ip = child<QLineEdit>("IPAddress");
        auto* actionButton = child<QToolButton>("ActionButton");
        QCOMPARE(host->currentText(), QStringLiteral("peer.example"));

        // A key typed into one box empties the other.
        QTest::keyClicks(ip, QStringLiteral("10.1.2.3"));
        QCOMPARE(host->currentText(), QString());
        QCOMPARE(ip->text(), QStringLiteral("10.1.2.3"));
        QVERIFY(actionButton->isEnabled());
        QTest::keyClicks(host->lineEdit(), QStringLiteral("h"));
        QCOMPARE(ip->text(), QString());
        QCOMPARE(host->currentText(), QStringLiteral("h"));
        // A prefix of a stored host stays what was typed: the call dials exactly that.
        host->lineEdit()->clear();
        QTest::keyClicks(host->lineEdit(), QStringLiteral("peer"));
        QCOMPARE(host->currentText(), QStringLiteral("peer"));
        host->lineEdit()->clear();
        // One character again, so that the Backspace below is the key that empties the box.
        QTest::keyClicks(host->lineEdit(), QStringLiteral("h"));

        // Both empty: disabled. Any text in either: enabled again, whatever set it.
        QTest::keyClick(host->lineEdit(), Qt::Key_Backspace);
        QVERIFY(!actionButton->isEnabled());
        form.setIPAddressText(QStringLiteral("192.0.2.1"));
        QVERIFY(actionButton->isEnabled());
        form.setHostNameText(QStringLiteral("other"));
        QCOMPARE(ip->text(), QStringLiteral("192.0.2.1")); // setting from the program empties nothing
        // Disables the button while there is text in both boxes, to show that the next key press
        // enables it again.
        form.setControlEnabled(CallView::Control::ActionButton, false);
        QTest::keyClicks(ip, QStringLiteral("9"));
        QVERIFY(actionButton->isEnabled()); // typing enables it in any state
    }

    // --call HOST --talk --answering-machine: once the loop runs the call is placed to HOST and
    // the answering machine opens; Talk is pressed once the peer's "MyInfo" says the call is
    // up, not before.
    void startupActionsCallThenTalk()
    {
        // Listens before the program starts, so that the call finds someone to answer it.
        ControlPeer answerer;
        QCOMPARE(answerer.listen(6001), 6001);
        MainWindow& form = start();
        StartupActions::Options options;
        // The blanks around the address must not reach the dialling: the call still arrives at the
        // answerer.
        options.call = QStringLiteral(" 127.0.0.1 ");
        options.answeringMachine = true;
        options.talk = true;
        const StartupActions actions(form, m_program->session, options);
        QVERIFY(answerer.accept());
        QVERIFY(state().AnsweringOn);
        // Waits for a line that the caller sends on its own. Only after something has arrived does
        // the missing "Talk" in the next check mean anything.
        QTRY_VERIFY(answerer.has(QStringLiteral("Charset UTF-8")));
        QVERIFY(!answerer.has(QStringLiteral("Talk")));
        // The peer's name and e-mail address follow "MyInfo" directly and are parted by "$$". This
        // line is what tells the caller that the call is up.
        QVERIFY(answerer.send(QStringLiteral("MyInfoBea$$bea@example.org")));
        QTRY_VERIFY(answerer.has(QStringLiteral("Talk")));
        // Once: a later call-up presses nothing.
        QVERIFY(answerer.send(QStringLiteral("MyInfoCy$$cy@example.org")));
        // The new name proves that the second "MyInfo" has been handled. Counting earlier could
        // miss a second "Talk" that was still to come.
        QTRY_COMPARE(form.remoteNameText(), QStringLiteral("Cy"));
        drainEvents();
        QCOMPARE(answerer.bodies().count(QStringLiteral("Talk")), 1);
    }

    // --call with no host on an empty store: as Connect pressed with both boxes empty.
    void startupActionsWithoutHost()
    {
        MainWindow& form = start();
        StartupActions::Options options;
        // Assigning even an empty host asks for a call, and that attempt is what brings up the
        // message compared below.
        options.call = QString();
        const StartupActions actions(form, m_program->session, options);
        drainEvents();
        QVERIFY(!state().Connecting);
        QCOMPARE(m_dialogs->texts(), QStringList{QStringLiteral("No system name or address specified")});
    }

    void actionButtonCaptionAndClicks()
    {
        MainWindow& form = start();
        QSignalSpy clicked(&form, &MainWindow::controlClicked);
        auto* actionButton = child<QToolButton>("ActionButton");
        // The caption follows the hang-up flag alone, so it can be checked without a call. The
        // flag is set back before the click.
        form.setActionButtonHangUp(true);
        QCOMPARE(actionButton->text(), QStringLiteral("Disconnect"));
        form.setActionButtonHangUp(false);
        QCOMPARE(actionButton->text(), QStringLiteral("Connect"));
        QTest::mouseClick(actionButton, Qt::LeftButton);
        QCOMPARE(clicked.count(), 1);
        // The signal carries which control was clicked, as its first argument.
        QCOMPARE(clicked.at(0).at(0).value<CallView::Control>(), CallView::Control::ActionButton);
    }

    void itemHelpToggleTwiceReturnsToDefault()
    {
        start();
        // The first trigger enters item help and changes the pointer for the whole screen. The
        // second one leaves the mode without a topic having been shown.
        action("Help2")->trigger();
        QVERIFY(state().WhatsThisMode);
        QCOMPARE(ScreenPointer::shape(), Qt::WhatsThisCursor);
        action("Help2")->trigger();
        QVERIFY(!state().WhatsThisMode);
        QVERIFY(ScreenPointer::isDefault());
    }

    // Each row clicks one control in item help mode and expects the help context given last. The
    // action context matters only to the ActionButton rows, where 26 and 27 tell placing a call
    // from hanging up. The other rows pass 26 just to fill the column.
    void itemHelpShowsTopicInsteadOfActing_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("actionContext"); // ActionButton's context before the click
        QTest::addColumn<int>("context");
        QTest::newRow("ActionButton while idle: place a call") << "ActionButton" << 26 << 26;
        QTest::newRow("ActionButton during a call: hang up") << "ActionButton" << 27 << 27;
        QTest::newRow("Exit button does not leave") << "CancelButton" << 26 << 3;
        QTest::newRow("IRC button") << "MyIRC" << 26 << 9;
        QTest::newRow("own host box") << "MyHost" << 26 << 10;
        QTest::newRow("remote host combo box") << "HostNameEdit" << 26 << 12;
        QTest::newRow("remote e-mail box") << "email" << 26 << 15;
    }
    void itemHelpShowsTopicInsteadOfActing()
    {
        QFETCH(QString, control);
        QFETCH(int, actionContext);
        QFETCH(int, context);
        MainWindow& form = start();
        form.setActionButtonHelpContext(actionContext);
        QSignalSpy clicked(&form, &MainWindow::controlClicked);
        QSignalSpy ended(&form, &MainWindow::programEnded);
        action("Help2")->trigger();
        // Looked up as a plain QWidget, because the rows name tool buttons, line edits and the
        // edit inside the combo box.
        auto* w = form.findChild<QWidget*>(control);
        QVERIFY(w);
        // The click lands near the top left corner, inside the control whatever its size.
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(HelpViewer::instance().lastPopupContext(), context);
        QVERIFY(!HelpViewer::instance().lastPopupText().isEmpty());
        // One click shows one topic and ends the mode, so the next click acts as usual again.
        QVERIFY(!state().WhatsThisMode);
        QVERIFY(ScreenPointer::isDefault());
        // The click was used up by the help: no control reported it and, in the Exit button's row,
        // the program did not end.
        QCOMPARE(clicked.count(), 0);
        QCOMPARE(ended.count(), 0);
        QVERIFY(form.isVisible());
    }

    void leaving_data()
    {
        QTest::addColumn<bool>("byButton");
        QTest::newRow("&Exit button sets ControlDown") << true;
        QTest::newRow("E&xit menu item leaves it clear") << false;
    }
    void leaving()
    {
        QFETCH(bool, byButton);
        setStartup("SRVMode", QStringLiteral("1"));
        MainWindow& form = start();
        // A guarded pointer, which turns null once the window is deleted. The check at the end
        // relies on that.
        QPointer<SystemMessagesWindow> report = form.systemMessagesWindow(false);
        QVERIFY(report);
        QSignalSpy ended(&form, &MainWindow::programEnded);
        const QString startDir = QDir::currentPath();
        QTemporaryDir elsewhere;
        // Moves away from the start directory, since otherwise the check that leaving returns
        // there would pass without anything having happened.
        QDir::setCurrent(elsewhere.path());
        bool controlDownWhenClosing = false;
        // Reads the flag while the signal is being sent, so the value is the one that a receiver
        // of programEnded sees and not one from after the closing.
        connect(&form, &MainWindow::programEnded, this,
                [&] { controlDownWhenClosing = state().ControlDown; });

        if (byButton)
            QTest::mouseClick(child<QToolButton>("CancelButton"), Qt::LeftButton);
        else
            action("ExitApp")->trigger();

        QCOMPARE(ended.count(), 1);
        QCOMPARE(controlDownWhenClosing, byButton);
        QVERIFY(!form.isVisible());
        // The program was started in server mode, so leaving has a listening socket to close.
        QVERIFY(!form.sockets().Sock2->IsListening());
        QCOMPARE(QDir::currentPath(), startDir);
        QTRY_VERIFY(!report);              // closed, and deleted later
        QVERIFY(!RawPeer().connect(6001)); // refused
    }

    void setupOpensSettingsAndClose1RefillsTheHostBox()
    {
        const QStringList book{"a.example", "b.example", "c.example"};
        for (int i = 0; i < book.size(); ++i)
            store().SaveSetting(QStringLiteral("AddBook"), QStringLiteral("Add%1").arg(i + 1), book[i]);
        start();
        auto* host = child<QComboBox>("HostName");
        // A text that is in no address book entry. With no call running, closing Settings replaces
        // it with the first entry.
        host->setEditText(QStringLiteral("typed.example"));
        // The modal dialog runs its own loop: act on it from inside that loop.
        QStringList seen;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            auto* d = qobject_cast<SettingsDialog*>(QApplication::activeModalWidget());
            // The timer may fire before the dialog is up, in which case it simply tries again 10
            // ms later.
            if (!d)
                return;
            // Stopped before the buttons are clicked, so that the steps below run only once.
            poll.stop();
            seen << d->windowTitle();
            // Deletes "a.example". The host box must then hold the two entries that are left, with
            // "b.example" moved up to first place.
            d->addressList()->setCurrentRow(0);
            d->deleteAddressButton()->click();
            d->closeButton()->click();
        });
        poll.start(10);
        // The tool-bar key "Setup"; it returns once the dialog has closed.
        child<QToolBar>("Toolbar1")->findChild<QAction*>(QStringLiteral("Setup"))->trigger();
        QCOMPARE(seen, QStringList{QStringLiteral("Settings")});
        QCOMPARE(host->count(), 2);
        QCOMPARE(host->itemText(0), QStringLiteral("b.example"));
        QCOMPARE(host->itemText(1), QStringLiteral("c.example"));
        QCOMPARE(host->currentText(), QStringLiteral("b.example"));
        // Nothing in this test sets this option, so the value shows that closing the dialog wrote
        // the startup options to the store.
        QCOMPARE(store().GetSetting(QStringLiteral("Startup"), QStringLiteral("MSGWindow")),
                 QStringLiteral("0"));
    }

    // Saving the settings during a call leaves the call's host in the box, so the services
    // dial the peer and not the address book's first entry.
    void settingsDuringACallKeepTheCallsHost()
    {
        store().SaveSetting(QStringLiteral("AddBook"), QStringLiteral("Add1"),
                            QStringLiteral("bob.example.net"));
        start();
        ControlPeer peer;
        RawPeer chat;
        // The call itself goes to port 6001. The chat has a connection of its own to port 5999, so
        // both are listening before the call is placed.
        QVERIFY(peer.listen(6001));
        QVERIFY(chat.listen(5999));
        auto* host = child<QComboBox>("HostName");
        // The address differs from the single entry in the book, so the two cannot be mistaken for
        // each other later.
        host->setEditText(QStringLiteral("127.0.0.1"));
        child<QToolButton>("ActionButton")->click();
        QVERIFY(peer.accept());
        peer.send(QStringLiteral("MyInfobob$$bob@example.net"));
        QTRY_COMPARE(statusPanel(), QStringLiteral("Connected to Remote Host"));
        // Read back from the box once the call is up, so that the later comparison uses whatever
        // the box shows during the call.
        const QString callHost = host->currentText();
        QVERIFY(callHost != QStringLiteral("bob.example.net"));

        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            if (auto* d = qobject_cast<SettingsDialog*>(QApplication::activeModalWidget())) {
                poll.stop();
                d->closeButton()->click();
            }
        });
        poll.start(10);
        child<QToolBar>("Toolbar1")->findChild<QAction*>(QStringLiteral("Setup"))->trigger();
        // Unlike the case without a call, the refilled list must not replace the text in the box.
        QCOMPARE(host->currentText(), callHost);
        QCOMPARE(host->itemText(0), QStringLiteral("bob.example.net")); // the list is refilled

        child<QToolButton>("Chat")->click();
        // The chat opens in steps: the caller sends "Chat", the peer answers "ChatOK", and only
        // then does the caller dial port 5999. Had the box gone back to "bob.example.net", that
        // dialling would not reach the listener here.
        QTRY_VERIFY(peer.has(QStringLiteral("Chat")));
        peer.send(QStringLiteral("ChatOK"));
        QVERIFY(chat.accept()); // dialled the call's host
        QTRY_VERIFY(m_program->session.core().windows().isOpen(ServiceWindows::Window::Chat));
        QCOMPARE(m_dialogs->texts(), QStringList{});
    }

    // The first line of a first start without sound devices shows whole: the window widens to
    // its lines (up to the screen), and a line's tool tip holds all of it.
    void systemMessagesShowTheirLinesWhole()
    {
        start();
        SystemMessagesWindow* report = m_form->systemMessagesWindow(false);
        QVERIFY(report);
        QTRY_VERIFY(report->isVisible());
        const QString line = QStringLiteral(
            "No sound device found (input and output): talking, greetings and messages stay silent");
        // The test logs the line itself, so it gives the same result on a machine that has sound
        // devices.
        m_platform->messages.LogMessage(line);
        QTableView* list = report->List1();
        const int needed = list->fontMetrics().horizontalAdvance(line);
        // The column is widened after the line has arrived, so the check is repeated while the
        // event loop runs. The column must exceed the bare text by more than 6 pixels.
        QTRY_VERIFY2(list->columnWidth(0) > needed + 6, qPrintable(QString::number(list->columnWidth(0))));
        const QModelIndex last = list->model()->index(list->model()->rowCount() - 1, 0);
        QCOMPARE(last.data(Qt::ToolTipRole).toString(), line);
    }

    void windowsOpenFromTheMenusAndCloseInOrder()
    {
        MainWindow& form = start();
        QStringList log;
        ServiceWindows& windows = form.session().windows();
        using W = ServiceWindows::Window;
        RecordingWindow answering(QStringLiteral("answering machine"), log, state()),
            delay(QStringLiteral("delay"), log, state()),
            leave(QStringLiteral("leave a message"), log, state()),
            chat(QStringLiteral("chat"), log, state());
        const W roles[] = {W::AnsweringMachine, W::Delay, W::LeaveMessage, W::Chat};
        RecordingWindow* stand_ins[] = {&answering, &delay, &leave, &chat};
        for (size_t i = 0; i < std::size(roles); ++i)
            windows.attach(roles[i], stand_ins[i]);
        // The stand-ins go before the session: take them out of its table first.
        struct Detach {
            ServiceWindows& windows;
            const W (&roles)[4];
            ~Detach()
            {
                for (W role : roles)
                    windows.attach(role, nullptr);
            }
        } detach{windows, roles};
        // The form closes Settings through this callback, so a line in the log takes the place of
        // a real dialog.
        form.closeSettingsDialog = [&log] { log << QStringLiteral("close settings"); };
        SystemMessagesWindow* report = form.systemMessagesWindow(false);
        QVERIFY(report);
        struct CloseSpy : QObject {
            QStringList& log;
            explicit CloseSpy(QStringList& l) : log(l) {}
            bool eventFilter(QObject*, QEvent* e) override
            {
                if (e->type() == QEvent::Close)
                    log << QStringLiteral("close system messages");
                // False lets the event go on to the window, which then really closes.
                return false;
            }
        } spy(log);
        report->installEventFilter(&spy);

        action("AnsMachineSet")->trigger(); // AnsweringOn is set before the window opens
        QCOMPARE(log, QStringList{QStringLiteral("open answering machine answering")});
        log.clear();
        // Taken back, so that " answering" in the next log line can come only from the toolbar key
        // setting it again.
        state().AnsweringOn = false;
        action("AMachine")->trigger(); // the toolbar key does the same
        QCOMPARE(log, QStringList{QStringLiteral("open answering machine answering")});
        log.clear();

        form.close();
        // The list fixes the order in which the windows close. Delay, leave a message and chat
        // were never opened and are told to close all the same.
        QCOMPARE(log, (QStringList{"close answering machine", "close system messages", "close delay",
                                   "close leave a message", "close settings", "close chat"}));
        QTRY_VERIFY(!form.systemMessagesWindow(false)); // deleted before the spy goes
    }

    // The menu item and the IRC button open the one directory window; its Transfer fills the
    // host box.
    void ircDirectoryOpensAndTransfers()
    {
        MainWindow& form = start();
        IrcDirectory& directory = form.session().directory();
        action("IRCClick")->trigger();
        QPointer<DirectoryWindow> w = directory.window();
        QVERIFY(w && w->isVisible());
        QCOMPARE(w->windowTitle(), QStringLiteral("Server"));
        QTest::mouseClick(child<QToolButton>("MyIRC"), Qt::LeftButton);
        // The window is already open, so the second press must not build another one.
        QCOMPARE(directory.window(), w.data());

        // The user is put straight into the client's list, so no IRC server is needed. Transfer
        // copies the second field, the address, and not the shown name "Peer One".
        w->client().users().add(IrcUser{QStringLiteral("Peer One"), QStringLiteral("10.1.2.3"),
                                        QStringLiteral("peer!~p@10.1.2.3")});
        w->userList()->setCurrentIndex(w->userList()->model()->index(0, 0));
        QTest::mouseClick(w->transferButton(), Qt::LeftButton);
        QCOMPARE(form.hostNameText(), QStringLiteral("10.1.2.3"));

        w->close();
        // Closing deletes the window, and the guarded pointer shows when that has happened. The
        // next press must then build a new one.
        QTRY_VERIFY(!w);
        QTest::mouseClick(child<QToolButton>("MyIRC"), Qt::LeftButton);
        QVERIFY(directory.window());
    }

    void logCollectsWhileHiddenAndAfterClear()
    {
        setStartup("MSGWindow", QStringLiteral("0"));
        MainWindow& form = start();
        // No window exists yet. The lines below are kept by the message log itself, and the window
        // finds them there when it opens.
        QVERIFY(!form.systemMessagesWindow(false));
        m_platform->messages.LogMessage(QStringLiteral("MyInfoAlice$$alice@example.org"));
        m_platform->messages.LogMessage(QStringLiteral("SoundQuality1"));
        m_platform->messages.LogMessage(QStringLiteral("Normal Quality Sound"));

        action("Debug")->trigger();
        SystemMessagesWindow* report = form.systemMessagesWindow(false);
        QVERIFY(report && report->isVisible());
        QCOMPARE(report->windowTitle(), QStringLiteral("System Messages Window"));
        QTableView* list = report->List1();
        QCOMPARE(list->model()->rowCount(), 3);
        // The last of the three lines is the current one, which keeps the newest in view. Nothing
        // is selected, so no line looks highlighted.
        QCOMPARE(list->currentIndex().row(), 2);
        QCOMPARE(list->model()->data(list->currentIndex()).toString(),
                 QStringLiteral("Normal Quality Sound"));
        QVERIFY(list->selectionModel()->selectedIndexes().isEmpty());

        m_platform->messages.LogMessage(QStringLiteral("Chat"));
        QTRY_COMPARE(list->currentIndex().row(), 3); // the view follows on the next pass of the loop
        QVERIFY(list->selectionModel()->selectedIndexes().isEmpty());

        report->findChild<QAction*>(QStringLiteral("Clear"))->trigger();
        // Clear empties the list but leaves it connected to the log: the next line shows up as the
        // only row.
        QCOMPARE(list->model()->rowCount(), 0);
        m_platform->messages.LogMessage(QStringLiteral("TalkClose"));
        QCOMPARE(list->model()->rowCount(), 1);
        QCOMPARE(list->model()->index(0, 0).data().toString(), QStringLiteral("TalkClose"));

        // Closing unloads the window and its lines; the next line starts a fresh list.
        report->close();
        QTRY_VERIFY(!form.systemMessagesWindow(false));
        QCOMPARE(m_platform->messages.rowCount(), 0);
    }

    // Enter in the host box dials, Ctrl+Q leaves like the exit item, Shift+F1 is item help, and
    // Escape closes the System Messages window.
    void keyboard()
    {
        MainWindow& form = start();
        RawPeer answerer;
        QVERIFY(answerer.listen(6001));
        // The edit inside the combo box, where the keys have to arrive for Enter to dial.
        QLineEdit* host = child<QLineEdit>("HostNameEdit");
        host->setFocus();
        QTest::keyClicks(host, QStringLiteral("127.0.0.1"));
        QTest::keyClick(host, Qt::Key_Return);
        QVERIFY(answerer.accept());
        // The answerer accepts but sends nothing, so the status stays at connecting.
        QCOMPARE(statusPanel(), QStringLiteral("Connecting to Remote Host"));

        QCOMPARE(action("Help2")->shortcut(), QKeySequence(Qt::SHIFT | Qt::Key_F1));
        QCOMPARE(action("ExitApp")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
        form.OpenSystemMessages();
        SystemMessagesWindow* report = form.systemMessagesWindow(false);
        QVERIFY(report && report->isVisible());
        QApplication::setActiveWindow(report);
        // Escape is sent only once the window is active, as shortcuts depend on the active window.
        QVERIFY(QTest::qWaitForWindowActive(report));
        QTest::keyClick(report, Qt::Key_Escape);
        QTRY_VERIFY(!form.systemMessagesWindow(false));
    }

    // A call, a chat line or a message while the user is elsewhere: the window asks for
    // attention and the desktop shows the text, unless the user turned it off.
    void attentionWhenElsewhere()
    {
        // Takes the place of the desktop's notifications and writes down each one as "summary:
        // body".
        struct Recorder : Notifier {
            QStringList& shown;
            explicit Recorder(QStringList& s) : shown(s) {}
            void notify(const QString& summary, const QString& body) override
            {
                shown << summary + ": " + body;
            }
        };
        QStringList shown;
        MainWindow& form = start();
        form.setNotifier(std::make_unique<Recorder>(shown));
        // The program counts as elsewhere when none of its windows is active. Where the platform
        // refuses that, the test cannot show anything and is skipped.
        QApplication::setActiveWindow(nullptr);
        if (QApplication::activeWindow())
            QSKIP("this platform keeps a window active");
        form.attention(QStringLiteral("alice is calling"));
        QCOMPARE(shown, QStringList{QStringLiteral("Velnaro: alice is calling")});
        // Set while the program runs and still obeyed, so this option is looked up at each call
        // for attention and not just at start-up.
        setStartup("Notify", QStringLiteral("0"));
        form.attention(QStringLiteral("Chat from alice: hi"));
        // The count is still 1: the second text was not shown.
        QCOMPARE(shown.size(), 1);
    }

    void aboutWindow()
    {
        // Needs no running program, so it is built directly here.
        AboutWindow about;
        QCOMPARE(about.windowTitle(), QStringLiteral("About"));
        QStringList texts;
        for (QLabel* l : about.findChildren<QLabel*>())
            texts << l->text();
        QVERIFY(texts.contains(QStringLiteral("Velnaro")));
        QVERIFY(texts.contains(QStringLiteral("Version 1.1a")));
        // One line break means that the notice has exactly two lines.
        QCOMPARE(about.notice().count(QLatin1Char('\n')), 1);
        QSignalSpy done(&about, &QDialog::accepted);
        about.show();
        // The button has to accept the dialog, which the spy sees as one accepted signal.
        QTest::mouseClick(about.findChild<QWidget*>(QStringLiteral("Command1")), Qt::LeftButton);
        QCOMPARE(done.count(), 1);
    }
};

int main(int argc, char* argv[])
{
    return execAndExit<QApplication, TestMainForm>(argc, argv);
}

#include "tst_mainform.moc"
