// SPDX-License-Identifier: GPL-3.0-or-later
#include "MainWindow.h"
#include "Notifier.h"

#include "AboutWindow.h"
#include "CallCore.h"
#include "CallSession.h"
#include "CallTray.h"
#include "ExternalAddress.h"
#include "GlobalIPv6.h"
#include "Help.h"
#include "IrcDirectory.h"
#include "PictureLists.h"
#include "ProgramState.h"
#include "ScreenPointer.h"
#include "ServiceWindows.h"
#include "SettingsDialog.h"
#include "SettingsListFillers.h"
#include "SettingsStore.h"
#include "SoundPlayer.h"
#include "SoundPreview.h"
#include "SystemMessages.h"
#include "SystemMessagesWindow.h"
#include "Twips.h"
#include "WaveStream.h"
#include "WireletControl.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>

namespace {

// Builds the main window, passes its button clicks to the call core and shows the state of a call
// through setters that outside code drives. The constructor makes the widgets with no session;
// start() then attaches a CallSession, connects controlClicked to the core and runs Form_Load,
// which applies the stored start-up settings. Sockets and program state are reached through that
// session, so code that uses them has to run after start(). Buttons pass through click(), which
// shows a help topic instead of acting while item help is on. Closing either hides the window in
// the tray or runs Form_Unload and ends with programEnded.
const char* const HelpContextProperty = "helpContext";

// Item-help topics of the main window's controls in the help file.
enum HelpContext {
    // These numbers are stored as a widget property by the table in buildFrames and handed to
    // ShowHelpPopup unchanged, so they have to match the topics in the help file. Renumbering one
    // here alone opens the wrong topic.
    PlaceCallContext = 26,
    HangUpContext = 27,
    ExitContext = 3,
    ChatContext = 4,
    MessageContext = 5,
    TalkContext = 6,
    DelayContext = 7,
    ScribbleContext = 8,
    IrcContext = 9,
    MyHostContext = 10,
    MyHostIPContext = 11,
    HostNameContext = 12,
    IPAddressContext = 13,
    RMHostNameContext = 14,
    EmailContext = 15,
};

// The value comes back as text; callers that need a yes or no pass it to SettingsStore::isOn. The
// default is given by the caller, so the same key should carry the same default wherever it is
// read.
QString startupSetting(const SettingsStore& store, const char* key, const char* defaultValue)
{
    return store.GetSetting(QStringLiteral("Startup"), QLatin1String(key), QLatin1String(defaultValue));
}

// Each step of the start-up and shut-down sequences runs on its own: a failing step is
// logged and skipped, and the next one runs.
template <typename Step> void guarded(LogSink& log, const char* what, Step&& step)
{
    // The step runs at once on the caller's stack, so lambdas passed in may capture locals by
    // reference. An exception ends the rest of that one step, so work that must happen regardless
    // belongs in a step of its own.
    try {
        step();
    } catch (const std::exception& e) {
        // Both values go into a single arg call, which fills the two places in one pass. With
        // chained calls, a "%1" inside the exception's own text would be taken for a placeholder.
        log.LogMessage(
            QStringLiteral("%1 failed: %2").arg(QLatin1String(what), QString::fromLocal8Bit(e.what())));
    } catch (...) {
        // Something thrown that is not a std::exception has no text to show, so the log gets the
        // name of the step alone.
        log.LogMessage(QStringLiteral("%1 failed").arg(QLatin1String(what)));
    }
}

// Qt ticks a checkable action before it reports the trigger; the handlers here decide the
// tick themselves, so undo Qt's and let them invert it.
void onTick(QAction* action, QObject* context, const std::function<void()>& handler)
{
    // The context object limits the connection's life: once it is destroyed, the handler, which
    // usually captures it, is no longer called. The bool that Qt passes is the new tick and is
    // ignored, because the tick is about to be undone.
    QObject::connect(action, &QAction::triggered, context, [action, handler](bool) {
        {
            // The inner braces end the blocking before the handler runs. Undoing the tick stays
            // silent, while the setChecked calls of the handler emit their signals, and menu and
            // toolbar follow them.
            const QSignalBlocker block(action);
            action->setChecked(!action->isChecked());
        }
        // Example with the server item off: Qt ticks it, the lines above clear it, and
        // ServerToggle reads "off" and turns it on. A handler that returns early, as during a
        // served call, leaves the tick as it was before the click.
        handler();
    });
}

// ClickFocus keeps these boxes out of the Tab order, while a click still lets the user select and
// copy the text. The box has no parent yet; the layout it is added to hands it to its frame, which
// then owns it.
QLineEdit* readOnlyBox(const char* name)
{
    auto* box = new QLineEdit;
    box->setObjectName(QLatin1String(name));
    box->setReadOnly(true);
    box->setFocusPolicy(Qt::ClickFocus);
    return box;
}

// The caption is more than decoration for the action button: actionButtonHangsUp reads it back. An
// empty icon may be passed, as Form_Load assigns the missing pictures later. As with readOnlyBox,
// ownership comes with the layout.
QToolButton* pictureButton(const char* name, const QString& caption, const QIcon& icon, int iconSize)
{
    auto* b = new QToolButton;
    b->setObjectName(QLatin1String(name));
    b->setText(caption);
    b->setIcon(icon);
    b->setIconSize(QSize(iconSize, iconSize));
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    return b;
}

} // namespace

// Needs no session, so the window can exist before one does. Until start() is called, click() and
// the item-help test in eventFilter find m_session null and do nothing with it.
MainWindow::MainWindow(SettingsStore& settings, Dialogs& dialogs, SystemMessages& messages, QWidget* parent)
    : QMainWindow(parent), m_settings(settings), m_dialogs(dialogs), m_messages(messages)
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Velnaro"));
    setWindowIcon(ImgIcons(Pictures::AppIcon));
    m_notifier = std::make_unique<DesktopNotifier>();
    // Fixed single border, no maximise button.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);

    // The menus come first: buildToolbar connects its Setup button to the m_setup action made in
    // buildMenus.
    buildMenus();
    buildToolbar();
    buildFrames();

    // Both hooks are plain function members that can be replaced. The Setup menu item and
    // Form_Unload call them through the member and test it for empty first, so a replacement takes
    // effect at once.
    openSettingsDialog = [this] { OpenSettings(); };
    closeSettingsDialog = [this] {
        if (m_settingsDialog)
            m_settingsDialog->reject();
    };
}

// The session is kept as a bare pointer and is not owned, so it has to outlive the use of this
// window. The pointers are set before anything else, because state(), sockets() and Form_Load go
// through them.
void MainWindow::start(CallSession& session)
{
    m_session = &session;
    m_windows = &session.windows();
    // The signal reports only later changes, so the text that already stands is copied before
    // connecting.
    m_statusPanel->setText(state().statusText());
    connect(&state(), &ProgramState::statusTextChanged, m_statusPanel, &QLabel::setText);
    connect(&session.externalAddress(), &ExternalAddress::changed, m_externalIP, &QLineEdit::setText);
    CallCore* core = &session.core();
    // The core is the context object, so the connection ends if the core is destroyed before the
    // window. Exit and the two address boxes have Control values as well, but this window does not
    // emit the signal for them, and they would fall to the default branch.
    connect(this, &MainWindow::controlClicked, core, [core](Control control) {
        switch (control) {
        case Control::ActionButton:
            core->ActionButton_Click();
            break;
        case Control::Chat:
            core->Chat_Click();
            break;
        case Control::AMachine:
            core->AMachine_Click();
            break;
        case Control::TalkBut:
            core->TalkBut_Click();
            break;
        case Control::Delay:
            core->Delay_Click();
            break;
        case Control::Scribble_But:
            core->Scribble_But_Click();
            break;
        default:
            break;
        }
    });
    // A hook installed before start() is kept; the session's own directory is the fallback. The
    // IRC menu item and the IRC button share it.
    if (!openIrcDirectory)
        openIrcDirectory = [this] { m_session->directory().open(this); };
    Form_Load();
    // Once the event loop runs: a start pays nothing for the session bus before its window.
    QTimer::singleShot(0, this, [this] {
        // Without a system tray m_tray stays null. That is why closeEvent and attention test it:
        // closing then ends the program instead of hiding the window.
        if (!QSystemTrayIcon::isSystemTrayAvailable())
            return;
        m_tray = std::make_unique<CallTray>(*this, m_settings);
        connect(&state(), &ProgramState::statusTextChanged, m_tray.get(), &CallTray::stateChanged);
        connect(&m_session->core().lifecycle(), &CallLifecycle::callUp, m_tray.get(),
                &CallTray::stateChanged);
    });
}

// The tray holds a reference to this window, so it goes first, while the members it may use still
// exist. The System Messages window has no parent to delete it, so it is deleted here if it is
// still open.
MainWindow::~MainWindow()
{
    m_tray.reset();
    if (m_report)
        delete m_report.data();
}

const Sockets& MainWindow::sockets() const
{
    return m_session->sockets();
}

// Dereferences m_session without a test, as sockets() does: call it only after start(), or check
// m_session first as eventFilter and RefillHostName do.
ProgramState& MainWindow::state() const
{
    return m_session->state();
}

void MainWindow::buildMenus()
{
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    QAction* exitApp = file->addAction(QStringLiteral("E&xit"));
    exitApp->setObjectName(QStringLiteral("ExitApp"));
    exitApp->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // Leaves without setting ControlDown, unlike the Exit button.
    connect(exitApp, &QAction::triggered, this, &MainWindow::quit);

    QMenu* options = menuBar()->addMenu(QStringLiteral("&Options"));
    m_setup = options->addAction(QStringLiteral("&Setup"));
    m_setup->setObjectName(QStringLiteral("Setup"));
    connect(m_setup, &QAction::triggered, this, [this] {
        if (openSettingsDialog)
            guarded(m_messages, "Opening the Settings dialog", openSettingsDialog);
    });
    m_serverOption = options->addAction(QStringLiteral("S&erver"));
    m_serverOption->setObjectName(QStringLiteral("ServerOption"));
    m_serverOption->setCheckable(true);
    // The test matches the one at the top of ServerToggle. While a call is being served nothing is
    // toggled, and onTick has already put the tick back, so the menu keeps showing the mode in
    // force.
    onTick(m_serverOption, this, [this] {
        if (!sockets().Sock2->IsConnected())
            ServerToggle();
    });
    m_soundStatus = options->addAction(QStringLiteral("Sound (on / off)"));
    m_soundStatus->setObjectName(QStringLiteral("SoundStatus"));
    m_soundStatus->setCheckable(true);
    onTick(m_soundStatus, this, [this] { SoundToggle(); });
    options->addSeparator();
    m_hSound = options->addAction(QStringLiteral("&High Sound Quality"));
    m_hSound->setObjectName(QStringLiteral("HSound"));
    m_hSound->setCheckable(true);
    m_hSound->setEnabled(false); // nothing enables it again: high quality comes from "QSound"
    // Sets both ticks to fixed values instead of inverting them. Choosing the item that is already
    // ticked therefore leaves it ticked, and the two quality items behave like radio buttons.
    onTick(m_hSound, this, [this] {
        setQualityTicks(false, true);
        state().QualityLevel = 2;
    });
    m_nSound = options->addAction(QStringLiteral("&Normal Sound Quality"));
    m_nSound->setObjectName(QStringLiteral("NSound"));
    m_nSound->setCheckable(true);
    m_nSound->setChecked(true);
    onTick(m_nSound, this, [this] {
        setQualityTicks(true, false);
        state().QualityLevel = 1;
    });
    options->addSeparator();
    // After comparing the code by voice: the address book's key of this peer is verified.
    m_markVerified = options->addAction(QStringLiteral("&Mark Peer Verified"));
    m_markVerified->setObjectName(QStringLiteral("MarkVerified"));
    // setSecurityText enables the item when the security text begins with the "not verified"
    // wording and disables it for other text.
    m_markVerified->setEnabled(false);
    connect(m_markVerified, &QAction::triggered, this,
            [this] { m_session->core().security().markVerified(); });

    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    QAction* ans = view->addAction(QStringLiteral("Answering Machine"));
    ans->setObjectName(QStringLiteral("AnsMachineSet"));
    connect(ans, &QAction::triggered, this, &MainWindow::OpenAnsweringMachine);
    QAction* debug = view->addAction(QStringLiteral("System Messages Window"));
    debug->setObjectName(QStringLiteral("Debug1"));
    connect(debug, &QAction::triggered, this, &MainWindow::OpenSystemMessages);
    QAction* irc = view->addAction(QStringLiteral("IRC Server"));
    irc->setObjectName(QStringLiteral("IRCClick"));
    connect(irc, &QAction::triggered, this, [this] {
        if (openIrcDirectory)
            openIrcDirectory();
    });

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    QAction* contents = help->addAction(QStringLiteral("&Contents"));
    contents->setObjectName(QStringLiteral("HelpFile"));
    contents->setShortcut(QKeySequence(Qt::Key_F1));
    connect(contents, &QAction::triggered, this, [] { ShowHelpContents(); });
    QAction* search = help->addAction(QStringLiteral("&Search"));
    search->setObjectName(QStringLiteral("SearchHelp"));
    connect(search, &QAction::triggered, this, [] { ShowHelpSearch(); });
    help->addSeparator();
    QAction* about = help->addAction(QStringLiteral("&About"));
    about->setObjectName(QStringLiteral("About"));
    connect(about, &QAction::triggered, this, &MainWindow::ShowAbout);
}

// Sound and Server have a twin in the Options menu. Each pair is two separate actions, not one
// shared action, so SoundToggle and ServerToggle have to change both ticks every time.
void MainWindow::buildToolbar()
{
    QToolBar* bar = addToolBar(QStringLiteral("Toolbar1"));
    bar->setObjectName(QStringLiteral("Toolbar1"));
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setIconSize(QSize(24, 24));
    bar->toggleViewAction()->setVisible(false);
    // QMainWindow offers a context menu that lists its toolbars. Hiding the toolbar's view action
    // and turning that menu off keep the user from hiding the toolbar with no way to get it back.
    setContextMenuPolicy(Qt::NoContextMenu);

    auto key = [&](const char* name, const QIcon& icon, const char* tip) {
        QAction* a = bar->addAction(icon, QLatin1String(tip));
        a->setObjectName(QLatin1String(name));
        a->setToolTip(QLatin1String(tip));
        return a;
    };
    m_tbSound = key("Sound", ImageList1(Pictures::PlayPicture), "Toggle Sound on/off");
    m_tbSound->setCheckable(true);
    onTick(m_tbSound, this, [this] { SoundToggle(); });
    m_tbServer = key("Server", ImageList1(Pictures::ServerPicture), "Toggle Client / Server");
    m_tbServer->setCheckable(true);
    // No test for a connected socket is needed here, since ServerToggle makes it before touching a
    // tick.
    onTick(m_tbServer, this, [this] { ServerToggle(); });
    QAction* setup = key("Setup", ImageList1(Pictures::SetupPicture), "Setup");
    // Triggers the menu action instead of opening the dialog itself, so both ways go through the
    // same hook and the same guarded call.
    connect(setup, &QAction::triggered, m_setup, &QAction::trigger);
    QAction* ans = key("AMachine", ImgIcons(Pictures::MessagePicture), "Answering Machine");
    connect(ans, &QAction::triggered, this, &MainWindow::OpenAnsweringMachine);
    QAction* debug = key("Debug", ImageList1(Pictures::SystemMessagesPicture), "View System Messages Window");
    connect(debug, &QAction::triggered, this, &MainWindow::OpenSystemMessages);
    bar->addSeparator();
    QAction* help2 = key("Help2", ImageList1(Pictures::ItemHelpPicture), "Help on an Item");
    help2->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F1));
    connect(help2, &QAction::triggered, this, &MainWindow::ToggleItemHelp);
    QAction* help = key("Help", ImageList1(Pictures::HelpPicture), "Help");
    connect(help, &QAction::triggered, this, [] { ShowHelpContents(); });
}

// Order matters in here: the boxes and buttons are made first, then the shared button size is
// measured, and the help topics, event filters and connections come last because they need the
// finished widgets.
void MainWindow::buildFrames()
{
    auto* central = new QWidget;
    setCentralWidget(central);

    auto labelFor = [](const QString& text, QWidget* buddy) {
        auto* l = new QLabel(text);
        l->setBuddy(buddy);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return l;
    };

    // Host: this machine's name and address.
    auto* hostFrame = new QGroupBox(QStringLiteral("Host"));
    hostFrame->setObjectName(QStringLiteral("HostFrame"));
    m_myHost = readOnlyBox("MyHost");
    m_myHostIP = readOnlyBox("MyHostIP");
    // What callers outside dial while the router forwards the ports (empty otherwise).
    m_externalIP = readOnlyBox("ExternalIP");
    m_externalIP->setAccessibleName(QStringLiteral("External IP Address"));
    m_externalIP->setAccessibleDescription(
        QStringLiteral("The router's address that callers outside dial, while it forwards the ports here"));
    m_externalIP->setToolTip(m_externalIP->accessibleDescription());
    auto* hostGrid = new QGridLayout(hostFrame);
    hostGrid->addWidget(labelFor(QStringLiteral("Host:"), m_myHost), 0, 0);
    hostGrid->addWidget(m_myHost, 0, 1);
    hostGrid->addWidget(labelFor(QStringLiteral("IP Address:"), m_myHostIP), 1, 0);
    hostGrid->addWidget(m_myHostIP, 1, 1);
    hostGrid->addWidget(labelFor(QStringLiteral("External:"), m_externalIP), 2, 0);
    hostGrid->addWidget(m_externalIP, 2, 1);
    hostGrid->setColumnStretch(1, 1);
    hostGrid->setRowStretch(3, 1); // rows at the top, level with those of Remote Host

    // Service Commands: two rows of large picture buttons.
    auto* serviceFrame = new QGroupBox(QStringLiteral("Service Commands"));
    serviceFrame->setObjectName(QStringLiteral("ServiceFrame"));
    m_chat = pictureButton("Chat", QStringLiteral("Chat"), ImgIcons(Pictures::ChatPicture), 32);
    m_aMachine = pictureButton("AMachine", QStringLiteral("Message"), QIcon(), 32);
    m_talkBut = pictureButton("TalkBut", QStringLiteral("Talk"), QIcon(), 32);
    m_delay = pictureButton("Delay", QStringLiteral("Delay"), ImageList1(Pictures::DelayPicture), 32);
    m_scribbleBut = pictureButton("Scribble_But", QStringLiteral("Scribble"), QIcon(), 32);
    auto* serviceGrid = new QGridLayout(serviceFrame);
    // The bottom row's two buttons sit centred under the three of the top row; the outer
    // columns keep the block centred in the frame.
    serviceGrid->addWidget(m_chat, 0, 1, 1, 2);
    // Each button spans two grid columns. The top row takes columns 1-2, 3-4 and 5-6, the bottom
    // row 2-3 and 4-5, which shifts it by half a button. Columns 0 and 7 hold nothing but the
    // stretch.
    serviceGrid->addWidget(m_aMachine, 0, 3, 1, 2);
    serviceGrid->addWidget(m_talkBut, 0, 5, 1, 2);
    serviceGrid->addWidget(m_delay, 1, 2, 1, 2);
    serviceGrid->addWidget(m_scribbleBut, 1, 4, 1, 2);
    serviceGrid->setColumnStretch(0, 1);
    serviceGrid->setColumnStretch(7, 1);

    // Remote Host: the host to call and, during a call, the peer's identity.
    auto* remoteFrame = new QGroupBox(QStringLiteral("Remote Host"));
    remoteFrame->setObjectName(QStringLiteral("RemoteHostFrame"));
    m_hostName = new QComboBox;
    m_hostName->setObjectName(QStringLiteral("HostName"));
    // Has to come before the lineEdit() calls below: a combo box that is not editable has no line
    // edit, and lineEdit() would return null.
    m_hostName->setEditable(true);
    // Without this, Enter would add the typed text to the list, which is meant to hold what
    // LoadAddressBook puts there.
    m_hostName->setInsertPolicy(QComboBox::NoInsert);
    // The text is exactly the host a call dials: no completion from the address book.
    m_hostName->setCompleter(nullptr);
    m_hostName->lineEdit()->setObjectName(QStringLiteral("HostNameEdit"));
    m_hostName->setAccessibleName(QStringLiteral("Host"));
    m_hostName->setAccessibleDescription(QStringLiteral("Name of the host to call"));
    m_hostName->lineEdit()->setAccessibleName(QStringLiteral("Host"));
    m_hostName->lineEdit()->setAccessibleDescription(
        QStringLiteral("Name of the host to call; Enter connects"));
    m_ipAddress = new QLineEdit;
    m_ipAddress->setObjectName(QStringLiteral("IPAddress"));
    m_ipAddress->setAccessibleName(QStringLiteral("IP Address"));
    m_ipAddress->setAccessibleDescription(QStringLiteral("Address of the host to call; Enter connects"));
    m_rmHostName = readOnlyBox("RMHostName");
    m_email = readOnlyBox("email");
    m_myIRC = pictureButton("MyIRC", QStringLiteral("IRC"), QIcon(), 32);
    m_myIRC->setAutoRaise(true);
    auto* remoteGrid = new QGridLayout(remoteFrame);
    remoteGrid->addWidget(labelFor(QStringLiteral("Hos&t:"), m_hostName), 0, 0);
    remoteGrid->addWidget(m_hostName, 0, 1);
    remoteGrid->addWidget(labelFor(QStringLiteral("IP &Address:"), m_ipAddress), 1, 0);
    remoteGrid->addWidget(m_ipAddress, 1, 1);
    remoteGrid->addWidget(labelFor(QStringLiteral("Name:"), m_rmHostName), 2, 0);
    remoteGrid->addWidget(m_rmHostName, 2, 1);
    remoteGrid->addWidget(labelFor(QStringLiteral("e-mail:"), m_email), 3, 0);
    remoteGrid->addWidget(m_email, 3, 1);
    remoteGrid->addWidget(m_myIRC, 0, 2, 3, 1, Qt::AlignTop | Qt::AlignHCenter);
    remoteGrid->setColumnStretch(1, 1);
    remoteGrid->setRowStretch(4, 1);

    // Commands
    auto* commandFrame = new QGroupBox(QStringLiteral("Commands"));
    commandFrame->setObjectName(QStringLiteral("CommandsFrame"));
    m_actionButton = pictureButton("ActionButton", QStringLiteral("Connect"), QIcon(), 32);
    m_cancelButton = pictureButton("CancelButton", QStringLiteral("&Exit"), QIcon(), 32);
    auto* commandRow = new QHBoxLayout(commandFrame);
    commandRow->addStretch(1);
    commandRow->addWidget(m_actionButton, 0, Qt::AlignVCenter);
    commandRow->addSpacing(12);
    commandRow->addWidget(m_cancelButton, 0, Qt::AlignVCenter);
    commandRow->addStretch(1);

    // All large picture buttons share one size, wide enough for the longest caption.
    QSize buttonSize(84, 60);
    // The button switches between two captions at run time, so it is measured with the longer one
    // and set back afterwards. Starting from 84 x 60, expandedTo takes the larger width and height
    // separately: a hint of 96 x 58 gives 96 x 60 for all of them.
    m_actionButton->setText(QStringLiteral("Disconnect"));
    for (QToolButton* b :
         {m_chat, m_aMachine, m_talkBut, m_delay, m_scribbleBut, m_actionButton, m_cancelButton})
        buttonSize = buttonSize.expandedTo(b->sizeHint());
    m_actionButton->setText(QStringLiteral("Connect"));
    for (QToolButton* b :
         {m_chat, m_aMachine, m_talkBut, m_delay, m_scribbleBut, m_actionButton, m_cancelButton})
        b->setFixedSize(buttonSize);
    // Three quarters of the common width, for example 63 pixels when the others are 84, at the
    // same height.
    m_myIRC->setFixedSize(buttonSize.width() * 3 / 4, buttonSize.height());

    // Two columns: Host above Service Commands, Remote Host above Commands. The rows share
    // their heights so the frames line up across the window.
    auto* grid = new QGridLayout(central);
    grid->addWidget(hostFrame, 0, 0);
    grid->addWidget(serviceFrame, 1, 0);
    grid->addWidget(remoteFrame, 0, 1);
    grid->addWidget(commandFrame, 1, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);

    m_statusPanel = new QLabel(QStringLiteral("Velnaro"));
    m_statusPanel->setObjectName(QStringLiteral("StatusPanel"));
    // By default a QLabel guesses from the content whether a text is rich text. Plain text shows a
    // status line as it is, with any tags in it left visible.
    m_statusPanel->setTextFormat(Qt::PlainText);
    m_statusPanel->setFrameShape(QFrame::StyledPanel);
    m_statusPanel->setFrameShadow(QFrame::Sunken);
    statusBar()->addWidget(m_statusPanel, 1);
    m_securityPanel = new QLabel;
    m_securityPanel->setObjectName(QStringLiteral("SecurityPanel"));
    m_securityPanel->setTextFormat(Qt::PlainText);
    m_securityPanel->setFrameShape(QFrame::StyledPanel);
    m_securityPanel->setFrameShadow(QFrame::Sunken);
    // Hidden until setSecurityText receives a text that is not empty, so no blank panel shows
    // beside the status line.
    m_securityPanel->setVisible(false);
    statusBar()->addPermanentWidget(m_securityPanel);
    statusBar()->setSizeGripEnabled(false);

    // Help topics for item help.
    const std::pair<QWidget*, int> contexts[] = {
        {m_actionButton, PlaceCallContext}, {m_cancelButton, ExitContext}, {m_chat, ChatContext},
        {m_aMachine, MessageContext},       {m_talkBut, TalkContext},      {m_delay, DelayContext},
        {m_scribbleBut, ScribbleContext},   {m_myIRC, IrcContext},         {m_myHost, MyHostContext},
        {m_myHostIP, MyHostIPContext},      {m_hostName, HostNameContext}, {m_ipAddress, IPAddressContext},
        {m_rmHostName, RMHostNameContext},  {m_email, EmailContext},
    };
    // ShowItemHelp reads this property back. A widget without it yields topic 0, which is why
    // eventFilter replaces the combo box's editor with the combo box itself.
    for (const auto& [w, context] : contexts)
        w->setProperty(HelpContextProperty, context);

    // Clicks on the boxes in item-help mode, and select-all on focus.
    for (QWidget* w : {static_cast<QWidget*>(m_myHost), static_cast<QWidget*>(m_myHostIP),
                       static_cast<QWidget*>(m_hostName), static_cast<QWidget*>(m_hostName->lineEdit()),
                       static_cast<QWidget*>(m_ipAddress), static_cast<QWidget*>(m_rmHostName),
                       static_cast<QWidget*>(m_email)})
        w->installEventFilter(this);

    // A key typed into one box empties the other; a change from the program empties nothing.
    connect(m_hostName->lineEdit(), &QLineEdit::textEdited, this, [this] { m_ipAddress->clear(); });
    // textEdited reports typing only, not setEditText or clear. That keeps the two boxes from
    // emptying each other in a loop, and lets setHostNameText and setIPAddressText fill both.
    connect(m_ipAddress, &QLineEdit::textEdited, this, [this] { m_hostName->setEditText(QString()); });
    connect(m_hostName, &QComboBox::editTextChanged, this, &MainWindow::updateActionButton);
    // Enter in either box presses Connect, as a click would.
    for (QLineEdit* box : {m_hostName->lineEdit(), m_ipAddress})
        connect(box, &QLineEdit::returnPressed, this, [this] {
            // click() emits clicked just as the mouse does, so Enter takes the same path through
            // the item-help test.
            if (m_actionButton->isEnabled())
                m_actionButton->click();
        });
    connect(m_ipAddress, &QLineEdit::textChanged, this, &MainWindow::updateActionButton);

    // The button is passed along with its action, so that click() can look up the button's help
    // topic when item help is on. Otherwise the signal reaches the core through the connection
    // made in start().
    connect(m_actionButton, &QToolButton::clicked, this,
            [this] { click(m_actionButton, [this] { emit controlClicked(Control::ActionButton); }); });
    connect(m_chat, &QToolButton::clicked, this,
            [this] { click(m_chat, [this] { emit controlClicked(Control::Chat); }); });
    connect(m_aMachine, &QToolButton::clicked, this,
            [this] { click(m_aMachine, [this] { emit controlClicked(Control::AMachine); }); });
    connect(m_talkBut, &QToolButton::clicked, this,
            [this] { click(m_talkBut, [this] { emit controlClicked(Control::TalkBut); }); });
    connect(m_delay, &QToolButton::clicked, this,
            [this] { click(m_delay, [this] { emit controlClicked(Control::Delay); }); });
    connect(m_scribbleBut, &QToolButton::clicked, this,
            [this] { click(m_scribbleBut, [this] { emit controlClicked(Control::Scribble_But); }); });
    connect(m_myIRC, &QToolButton::clicked, this, [this] {
        click(m_myIRC, [this] {
            if (openIrcDirectory)
                openIrcDirectory();
        });
    });
    connect(m_cancelButton, &QToolButton::clicked, this, [this] {
        // Passes the same help test, then marks ControlDown before quit(), since closing runs
        // Form_Unload straight away and anything that reads the mark during shutdown has to find
        // it set.
        click(m_cancelButton, [this] {
            state().ControlDown = true;
            quit();
        });
    });
}

// Runs from start(), once the session is attached. Most steps stand alone, but some lean on
// earlier ones: the pictures and captions need the finished widgets, and the stored modes are
// applied after the call state has been reset.
void MainWindow::Form_Load()
{
    guarded(m_messages, "Filling the host list", [this] { LoadAddressBook(*m_hostName, m_settings); });
    guarded(m_messages, "Setting the buttons", [this] {
        m_actionButton->setText(QStringLiteral("Connect"));
        // Enabled whatever the address boxes hold. From the first later change of either text,
        // updateActionButton decides. Filling the list comes before this step, so a change it
        // causes cannot leave the button disabled here.
        m_actionButton->setEnabled(true);
        for (QWidget* b : {m_chat, m_aMachine, m_delay, m_talkBut, m_scribbleBut})
            b->setEnabled(false);
    });
    guarded(m_messages, "Setting the call state", [this] {
        ProgramState& s = state();
        s.MyRole = 0;
        s.BytesOut = 0;
        s.RecvBytesLeft = 0;
        s.CaptureActive = false;
        s.AnsweringOn = false;
        s.Connecting = false;
        s.ChatDialing = s.TalkDialing = s.ScribbleDialing = false;
        s.SensitivityLevel = 6;
    });
    guarded(m_messages, "Assigning the pictures", [this] {
        m_talkBut->setIcon(ImgIcons(Pictures::TalkPicture));
        m_aMachine->setIcon(ImgIcons(Pictures::MessagePicture));
        m_actionButton->setIcon(ImgIcons(Pictures::ConnectPicture));
        m_scribbleBut->setIcon(ImgIcons(Pictures::ScribblePicture));
        m_cancelButton->setIcon(ImageList1(Pictures::ClosePicture));
        m_myIRC->setIcon(ImageList1(Pictures::IrcPicture));
    });
    guarded(m_messages, "Showing the local host", [this] {
        m_myHost->setText(sockets().Sock1->HostName());
        const QString ipv6 = GlobalIPv6::find();
        // The IPv6 address follows after a space. When none is found nothing is added, so the box
        // does not end in a stray space.
        m_myHostIP->setText(sockets().Sock1->HostAddress() + (ipv6.isEmpty() ? QString() : u' ' + ipv6));
    });
    // Form_Unload changes back to this directory, and playSoundAsync looks there for sound files
    // named without a directory. It is read before the user can open a dialog that might change
    // the current one.
    guarded(m_messages, "Keeping the start directory", [this] { state().StartDir = QDir::currentPath(); });
    guarded(m_messages, "Server mode", [this] {
        // trigger() runs the same chain as a click, including the undo in onTick. The tick starts
        // clear, so ServerToggle switches server mode on: it ticks both actions, starts listening
        // and tells the session.
        if (SettingsStore::isOn(startupSetting(m_settings, "SRVMode", "0")))
            m_serverOption->trigger();
    });
    guarded(m_messages, "Ring sounds", [this] {
        // On by default, unlike server mode. SoundToggle ticks the menu item and the toolbar
        // button together.
        if (SettingsStore::isOn(startupSetting(m_settings, "SNDMode", "1")))
            m_soundStatus->trigger();
    });
    guarded(m_messages, "System Messages window", [this] {
        if (SettingsStore::isOn(startupSetting(m_settings, "MSGWindow", "1")))
            OpenSystemMessages();
    });
    guarded(m_messages, "Sound quality", [this] {
        // Normal is the starting level and matches the tick set in buildMenus. The High item is
        // disabled, but setChecked still works on it, so the stored choice shows as ticked.
        state().QualityLevel = 1;
        if (SettingsStore::isOn(startupSetting(m_settings, "QSound", "0"))) {
            setQualityTicks(false, true);
            state().QualityLevel = 2;
        }
    });
    guarded(m_messages, "Message recording engine",
            [this] { m_session->messageEngine().InitACMCodec(49, 0.2f); });
    guarded(m_messages, "Centring the window", [this] {
        // At 15 twips to a pixel (96 dpi), 9240 x 4545 twips make 616 x 303 pixels. The size hint
        // wins where it is larger, so big fonts do not cut off the frames. The size is fixed
        // because the window has no resizable border.
        setFixedSize(Twips::toPixels(9240, 4545).expandedTo(sizeHint()));
        // The available area leaves out panels and docks. For an area of 1920 x 1040 at the origin
        // the centre is 959, 519, and a window of 616 x 303 goes to 651, 368. With no screen the
        // window system places the window.
        if (QScreen* s = screen())
            move(s->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    });
    guarded(m_messages, "Building the filler",
            [this] { state().CmdFiller = QString(1400, QLatin1Char('1')); });
    guarded(m_messages, "Chat socket mode", [this] { sockets().Sock3->Blocking(true); });
}

void MainWindow::ServerToggle()
{
    // A call is being served: server mode cannot change during it.
    if (sockets().Sock2->IsConnected())
        return;
    // Read from the menu item, which onTick has set back to the mode in force, so inverting it
    // gives the wanted mode. The toolbar button is inverted separately; both start clear and
    // change together here, so they agree.
    const bool on = !m_serverOption->isChecked();
    m_serverOption->setChecked(on);
    m_tbServer->setChecked(!m_tbServer->isChecked());
    // Closed in both directions: when switching on, the socket starts from a closed state before
    // Listen, and when switching off, this is what ends the listening.
    sockets().Sock2->CloseSocket();
    if (on) {
        state().setStatusText(QStringLiteral("Listening"));
        sockets().Sock2->Listen(ports::Control);
    } else {
        state().setStatusText(QStringLiteral("Idle"));
    }
    // The session hears of the change last, after ticks, socket and status text have been brought
    // to the new mode.
    m_session->serverModeChanged(on);
}

// Changes nothing but the two ticks. The state of the sound lives in the menu item, where
// soundStatusTicked reads it.
void MainWindow::SoundToggle()
{
    m_soundStatus->setChecked(!m_soundStatus->isChecked());
    m_tbSound->setChecked(!m_tbSound->isChecked());
}

void MainWindow::ToggleItemHelp()
{
    // The pointer's shape decides the direction, so a second Shift+F1 leaves the mode. Pointer and
    // WhatsThisMode have to change together, here and in ShowItemHelp; otherwise clicks would act
    // under a help pointer or show help under a normal one.
    if (ScreenPointer::isDefault()) {
        ScreenPointer::set(Qt::WhatsThisCursor);
        state().WhatsThisMode = true;
    } else {
        ScreenPointer::restoreDefault();
        state().WhatsThisMode = false;
    }
}

// Ends item help after one topic: the mode flag and the pointer are reset even when control is
// null, in which case no topic is shown.
void MainWindow::ShowItemHelp(QWidget* control)
{
    state().WhatsThisMode = false;
    if (control)
        ShowHelpPopup(control->property(HelpContextProperty).toInt(), control);
    ScreenPointer::restoreDefault();
}

// Runs the action at once, on the caller's stack. In help mode the click is used up by the help
// topic and the action does not run.
void MainWindow::click(QWidget* control, const std::function<void()>& action)
{
    if (!m_session)
        return; // not started: nothing to act on
    if (state().WhatsThisMode) {
        ShowItemHelp(control);
        return;
    }
    action();
}

SystemMessagesWindow* MainWindow::systemMessagesWindow(bool load)
{
    // With load false no window is made, and the result is null when none is open. The window
    // deletes itself on closing, so callers should ask again each time and not keep the pointer.
    if (!m_report && load)
        m_report = new SystemMessagesWindow(m_messages); // top-level; deletes itself when closed
    return m_report;
}

void MainWindow::OpenSettings()
{
    // Declared before the dialog, so it is destroyed after it and the dialog can use the preview
    // for its whole life.
    PlayerSoundPreview sound(m_session->soundPlayer());
    SettingsDialog::Hooks hooks;
    hooks.refillHostName = [this] { RefillHostName(); };
    hooks.report = [this](const QString& line) {
        state().setStatusText(line);
        m_messages.LogMessage(line);
    };
    hooks.showHelpTopic = [](const QString& topic) { ShowHelpTopic(topic); };
    hooks.devices = &m_session->soundDevices();
    SettingsDialog dialog(m_settings, m_dialogs, sound, std::move(hooks), this);
    m_settingsDialog = &dialog;
    // exec runs its own event loop until the dialog is done, so calls and a close of the main
    // window are still handled meanwhile. closeSettingsDialog ends the dialog from there by
    // rejecting it.
    dialog.exec();
}

void MainWindow::RefillHostName()
{
    // The host box names the peer of a call that is up or being set up, and the services dial
    // it: the list is refilled, its text stays.
    const bool inCall = m_session && (m_session->core().lifecycle().callIsUp() || state().Connecting);
    // Taken before clear(), which empties the edit text along with the list. Putting it back
    // through setEditText does not count as typing, so the IP address box keeps its content.
    const QString callHost = m_hostName->currentText();
    m_hostName->clear();
    LoadAddressBook(*m_hostName, m_settings);
    if (inCall)
        setHostNameText(callHost);
}

void MainWindow::OpenSystemMessages()
{
    SystemMessagesWindow* report = systemMessagesWindow();
    report->show();
    report->raise();
}

// Marks AnsweringOn before the window opens, so code run by the opening already finds it set.
void MainWindow::OpenAnsweringMachine()
{
    state().AnsweringOn = true;
    if (m_windows)
        m_windows->open(ServiceWindows::Window::AnsweringMachine);
}

void MainWindow::ShowAbout()
{
    AboutWindow about(this);
    about.exec();
}

// Either box is enough to call with. Both boxes report every change of their text here, from the
// user or from the program.
void MainWindow::updateActionButton()
{
    m_actionButton->setEnabled(!m_hostName->currentText().isEmpty() || !m_ipAddress->text().isEmpty());
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    auto* w = qobject_cast<QWidget*>(watched);
    // The buttons are not filtered, as click() handles them; this covers the boxes, which have no
    // clicked signal. Testing m_session first keeps state() from being called before start().
    if (w && event->type() == QEvent::MouseButtonPress && m_session && state().WhatsThisMode) {
        // The combo box's editor stands for the combo box.
        ShowItemHelp(w == m_hostName->lineEdit() ? m_hostName : w);
        // Swallows the press, so a click for help does not move the cursor, take the focus or drop
        // down the list.
        return true;
    }
    if (event->type() == QEvent::FocusIn) {
        // Stays null for the read-only boxes, which share this filter for item help but keep their
        // selection on focus.
        QLineEdit* edit = nullptr;
        if (w == m_ipAddress)
            edit = m_ipAddress;
        else if (w == m_hostName || w == m_hostName->lineEdit())
            edit = m_hostName->lineEdit();
        // After the click that gave the focus has placed the cursor.
        if (edit)
            QTimer::singleShot(0, edit, [edit] { edit->selectAll(); });
    }
    return QMainWindow::eventFilter(watched, event);
}

// Marks the close as final before asking for it, so closeEvent does not hide the window in the
// tray. The mark is not taken back.
void MainWindow::quit()
{
    m_quitting = true;
    close();
}

QString MainWindow::statusText() const
{
    return m_statusPanel->text();
}

// The caption itself is the state, with no flag beside it. setActionButtonHangUp writes the same
// word, so a change or translation of "Disconnect" has to be made in both places.
bool MainWindow::actionButtonHangsUp() const
{
    return m_actionButton->text() == QLatin1String("Disconnect");
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Waiting for calls in the tray, where the user asked for that.
    if (!m_closing && !m_quitting && m_tray && m_tray->hidesOnClose()) {
        // Ignoring the event keeps the window alive; hide() only takes it off the screen, and the
        // sockets stay open for incoming calls.
        event->ignore();
        hide();
        return;
    }
    // A second close that arrives while Form_Unload is still closing other windows is accepted
    // without running the shutdown again.
    if (m_closing) {
        event->accept();
        return;
    }
    // Set before Form_Unload, not after it, because that is the period in which another close
    // could come in. This is also why programEnded is emitted once.
    m_closing = true;
    event->accept();
    Form_Unload();
}

void MainWindow::Form_Unload()
{
    // The whole socket list is one guarded step: if one of them throws while closing, the rest of
    // this step is skipped and shutdown goes on with the next one.
    guarded(m_messages, "Closing the sockets", [this] {
        for (WireletControl* s : {sockets().Sock3, sockets().Sock4, sockets().Sock5, sockets().Sock6})
            if (s->IsListening() || s->IsConnected())
                s->CloseSocket();
        if (sockets().Sock1->IsConnected())
            sockets().Sock1->CloseSocket();
        if (sockets().Sock2->IsListening() || sockets().Sock2->IsConnected())
            sockets().Sock2->CloseSocket();
    });
    guarded(m_messages, "Returning to the start directory", [this] { QDir::setCurrent(state().StartDir); });
    using W = ServiceWindows::Window;
    guarded(m_messages, "Closing the answering machine", [this] {
        if (m_windows)
            m_windows->close(W::AnsweringMachine);
    });
    guarded(m_messages, "Closing the System Messages window", [this] {
        // Tested because the user may have closed this window already, or the stored setting may
        // have kept it from opening at the start.
        if (m_report)
            m_report->close();
    });
    guarded(m_messages, "Closing the delay monitor", [this] {
        if (m_windows)
            m_windows->close(W::Delay);
    });
    guarded(m_messages, "Closing the leave-a-message window", [this] {
        if (m_windows)
            m_windows->close(W::LeaveMessage);
    });
    // An open Settings dialog sits in the exec loop of OpenSettings. Rejecting it lets that call
    // return once control gets back to the loop.
    guarded(m_messages, "Closing the Settings dialog", [this] {
        if (closeSettingsDialog)
            closeSettingsDialog();
    });
    guarded(m_messages, "Closing the chat window", [this] {
        if (m_windows)
            m_windows->close(W::Chat);
    });
    // Comes after the guarded steps, which catch what they throw, so a failed step does not keep
    // the signal from being sent.
    emit programEnded();
}

// CallView

QString MainWindow::hostNameText() const
{
    return m_hostName->currentText();
}
// setEditText does not emit textEdited, so the IP address box is left alone; the action button is
// still brought up to date through editTextChanged.
void MainWindow::setHostNameText(const QString& text)
{
    m_hostName->setEditText(text);
}
QString MainWindow::ipAddressText() const
{
    return m_ipAddress->text();
}
void MainWindow::setIPAddressText(const QString& text)
{
    m_ipAddress->setText(text);
}

void MainWindow::setRemoteIdentity(const QString& name, const QString& email)
{
    m_rmHostName->setText(name);
    m_email->setText(email);
}

QString MainWindow::remoteNameText() const
{
    return m_rmHostName->text();
}

QString MainWindow::remoteEmailText() const
{
    return m_email->text();
}

void MainWindow::focusHostName()
{
    m_hostName->setFocus();
}

// Changes caption and picture together. The button keeps its size, as buildFrames measured it with
// the longer caption, and its help topic is set separately by setActionButtonHelpContext.
void MainWindow::setActionButtonHangUp(bool hangUp)
{
    m_actionButton->setText(hangUp ? QStringLiteral("Disconnect") : QStringLiteral("Connect"));
    m_actionButton->setIcon(ImgIcons(hangUp ? Pictures::HangUpPicture : Pictures::ConnectPicture));
}

void MainWindow::setActionButtonHelpContext(int context)
{
    // Replaces the topic given in buildFrames; the next item-help click on the button reads the
    // new number.
    m_actionButton->setProperty(HelpContextProperty, context);
}

// Maps the window-neutral names used by callers to widgets, for the enable calls and item help. A
// new Control value needs a case here; otherwise it ends in the null return, which callers treat
// as "no such control".
QWidget* MainWindow::widgetFor(Control control) const
{
    switch (control) {
    case Control::ActionButton:
        return m_actionButton;
    case Control::CancelButton:
        return m_cancelButton;
    case Control::Chat:
        return m_chat;
    case Control::AMachine:
        return m_aMachine;
    case Control::TalkBut:
        return m_talkBut;
    case Control::Delay:
        return m_delay;
    case Control::Scribble_But:
        return m_scribbleBut;
    case Control::HostName:
        return m_hostName;
    case Control::IPAddress:
        return m_ipAddress;
    }
    return nullptr;
}

void MainWindow::setControlEnabled(Control control, bool enabled)
{
    if (QWidget* w = widgetFor(control))
        w->setEnabled(enabled);
}

bool MainWindow::isControlEnabled(Control control) const
{
    const QWidget* w = widgetFor(control);
    // Qt also reports a widget as disabled while a parent of it is disabled, so this can be false
    // after setControlEnabled(control, true). A control with no widget counts as disabled.
    return w && w->isEnabled();
}

bool MainWindow::serverOptionTicked() const
{
    return m_serverOption->isChecked();
}
bool MainWindow::soundStatusTicked() const
{
    return m_soundStatus->isChecked();
}

// Only moves the ticks. Callers set QualityLevel themselves, and pass exactly one true value so
// that the menu shows a single choice.
void MainWindow::setQualityTicks(bool normal, bool high)
{
    m_nSound->setChecked(normal);
    m_hSound->setChecked(high);
}

void MainWindow::setNSoundEnabled(bool enabled)
{
    m_nSound->setEnabled(enabled);
}
void MainWindow::setHSoundEnabled(bool enabled)
{
    m_hSound->setEnabled(enabled);
}

void MainWindow::repaintStatusBar()
{
    m_statusPanel->setText(state().statusText());
    // repaint() draws at once, without waiting for the event loop, so the text appears even when
    // the caller goes on with work that keeps the loop busy.
    m_statusPanel->repaint();
}

void MainWindow::restoreDefaultCursor()
{
    // The main window's own pointer only: the screen's pointer is item help's and stays.
    unsetCursor();
}

void MainWindow::showItemHelp(Control control)
{
    ShowItemHelp(widgetFor(control));
}

void MainWindow::playSoundAsync(const QString& fileName)
{
    // Names without a directory are in StartDir.
    const QString path =
        QDir::isAbsolutePath(fileName) ? fileName : QDir(state().StartDir).filePath(fileName);
    // Asynchronous, so the call returns while the sound plays and the window stays responsive.
    m_session->soundPlayer().play(path, SoundPlayer::Mode::Async);
}

// Takes ownership and destroys the previous notifier. Null is allowed and turns desktop
// notifications off, as attention tests for it; the tray and the window alert still work.
void MainWindow::setNotifier(std::unique_ptr<Notifier> notifier)
{
    m_notifier = std::move(notifier);
}

void MainWindow::attention(const QString& text)
{
    // The tray flashes whatever the setting says and even when the user is in the program; the
    // test below holds back only the alert and the notification.
    if (m_tray)
        m_tray->flash(text);
    // Only when the user is elsewhere, and unless the user turned it off.
    if (QApplication::activeWindow() || !SettingsStore::isOn(startupSetting(m_settings, "Notify", "1")))
        return;
    // alert marks the window in the task bar or dock. The notification carries the window title as
    // its summary and the text as its body.
    QApplication::alert(this);
    if (m_notifier)
        m_notifier->notify(windowTitle(), text);
}

void MainWindow::setSecurityText(const QString& text)
{
    m_securityPanel->setText(text);
    m_securityPanel->setVisible(!text.isEmpty());
    // Only the beginning is compared, so details may follow the wording. An empty text, as well as
    // any other state, disables the item. The text comes from the caller, so rewording it there
    // without changing this line would leave the item disabled.
    if (m_markVerified)
        m_markVerified->setEnabled(text.startsWith(QStringLiteral("Encrypted, not verified")));
}
