// SPDX-License-Identifier: GPL-3.0-or-later
#include "IRCServer.h"

#include "CallView.h"
#include "Dialogs.h"
#include "FormSetup.h"
#include "Help.h"
#include "PictureLists.h"
#include "SettingsListFillers.h"
#include "SettingsStore.h"
#include "WireletControl.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QStatusBar>
#include <QTime>
#include <QToolButton>
#include <QTreeView>

namespace {
// Builds the fixed-size directory window and acts as the host through which the IRC client reaches
// the screen and the network. Button clicks and socket signals go into m_client. The client
// answers through the IrcClientHost overrides, which write to the socket, the message box, the
// status label and the button states. The constructor creates the widgets, places them, connects
// them, then creates and wires the socket, and that order matters because later steps use what
// earlier ones made. An arrival the client cannot parse comes back as transmissionError, which
// closes the socket and then the window.
QToolButton* pictureButton(const QString& name, const QString& caption, const QIcon& icon, QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(caption);
    b->setIcon(icon);
    b->setIconSize(QSize(32, 32));
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    return b;
}

// The format is fixed to plain text, so a caption is not interpreted as rich text. The parent owns
// the label.
QLabel* boldLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    return label;
}

// Shorthand for rectangles given in twips. Callers that need just a corner or a width pass zero
// for the rest and take that part of the result.
QRect twips(int left, int top, int width, int height)
{
    return FormSetup::twips(left, top, width, height);
}
} // namespace

// m_client receives *this as its host while the widgets are still null, so nothing may make it
// call back before the controls below exist.
IRCServer::IRCServer(CallView& view, SettingsStore& store, Dialogs& dialogs, QWidget* mainWindow)
    : m_view(view), m_store(store), m_dialogs(dialogs), m_mainWindow(mainWindow), m_client(*this)
{
    setObjectName(QStringLiteral("IRCServer"));
    setWindowTitle(QStringLiteral("Server"));
    // close() therefore ends in deletion: the window must be created with new, and code that keeps
    // a pointer past a close needs a QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    // Fixed single border, no maximise button.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    // Set before the children are made and measured: they inherit the font, and layoutControls()
    // takes the height of Host from its size hint.
    setFont(FormSetup::font());
    setWindowIcon(ImageList1(Pictures::IrcPicture));

    auto* area = new QWidget(this);
    setCentralWidget(area);
    // Only the corner is used here. The label has no explicit size, so Qt fits it to its text when
    // it is first shown.
    boldLabel(QStringLiteral("Host:"), area)->move(twips(210, 345, 0, 0).topLeft());
    Host = new QComboBox(area);
    Host->setObjectName(QStringLiteral("Host"));
    Host->setAccessibleName(QStringLiteral("Server"));
    Host->setAccessibleDescription(QStringLiteral("The IRC server to log into, as host : port"));
    Host->setEditable(true);
    // Pressing Enter on a typed server does not add it to the list; serverEntry() reads the edit
    // text, so it can be used all the same.
    Host->setInsertPolicy(QComboBox::NoInsert);
    Host->lineEdit()->setAccessibleName(QStringLiteral("Server"));
    Host->lineEdit()->setAccessibleDescription(QStringLiteral("The IRC server to log into, as host : port"));

    ListView1 = new QTreeView(area);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setAccessibleName(QStringLiteral("Users"));
    ListView1->setAccessibleDescription(QStringLiteral("The users of the channel: address, nick name, name"));
    ListView1->setRootIsDecorated(false);
    ListView1->setItemsExpandable(false);
    ListView1->setUniformRowHeights(true);
    ListView1->setAllColumnsShowFocus(true);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_client.users().setRowIcon(QVariant::fromValue(ImageList1(Pictures::IrcPicture)));
    ListView1->setModel(&m_client.users());
    // Column widths can be set only once the model is attached, because the header has no columns
    // to resize before that.
    ListView1->setColumnWidth(IrcUserList::NameColumn, twips(0, 0, 1600, 0).width());
    ListView1->setColumnWidth(IrcUserList::AddressColumn, twips(0, 0, 1600, 0).width());
    ListView1->setColumnWidth(IrcUserList::NickNameColumn, twips(0, 0, 1666, 0).width());

    boldLabel(QStringLiteral("IRC Message Window"), area)->move(twips(315, 3915, 0, 0).topLeft());
    IRCMsg = new QPlainTextEdit(area);
    IRCMsg->setObjectName(QStringLiteral("IRCMsg"));
    IRCMsg->setAccessibleName(QStringLiteral("IRC Message Window"));
    IRCMsg->setAccessibleDescription(QStringLiteral("The lines of the IRC server, newest on top"));
    IRCMsg->setReadOnly(true);
    IRCMsg->setLineWrapMode(QPlainTextEdit::NoWrap);
    IRCMsg->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    IRCMsg->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    Connect = pictureButton(QStringLiteral("Connect"), QStringLiteral("&Connect"),
                            ImgIcons(Pictures::ConnectPicture), area);
    Refresh1 = pictureButton(QStringLiteral("Refresh1"), QStringLiteral("&Refresh"),
                             ImageList1(Pictures::UserInfoPicture), area);
    Transfer = pictureButton(QStringLiteral("Transfer"), QStringLiteral("&Transfer"),
                             ImageList1(Pictures::AddressBookPicture), area);
    Help = pictureButton(QStringLiteral("Help"), QStringLiteral("&Help"), ImageList1(Pictures::HelpPicture),
                         area);
    CancelButton = pictureButton(QStringLiteral("CancelButton"), QStringLiteral("&Exit"),
                                 ImageList1(Pictures::ClosePicture), area);

    // Made without a parent; addWidget() below hands it to the status bar, which owns it from then
    // on.
    StatusBar1 = new QLabel(QStringLiteral("Idle"));
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setTextFormat(Qt::PlainText);
    statusBar()->addWidget(StatusBar1, 1);
    statusBar()->setSizeGripEnabled(false);

    // Dereferences the control pointers, so it must come after the last of them is created.
    layoutControls();

    connect(Connect, &QToolButton::clicked, this, [this] { m_client.Connect_Click(); });
    connect(Refresh1, &QToolButton::clicked, this, [this] { m_client.Refresh1_Click(); });
    connect(Transfer, &QToolButton::clicked, this, &IRCServer::Transfer_Click);
    connect(Help, &QToolButton::clicked, this, [] { ShowHelpTopic(QStringLiteral("IRC Server")); });
    connect(CancelButton, &QToolButton::clicked, this, &QWidget::close);

    // No Qt parent is given: the unique_ptr is the owner, and its place as last member decides
    // when the socket goes.
    m_sockServer.reset(WireletControl::create(QStringLiteral("SockServer"), nullptr));
    wireSocket();

    LoadIrcServers(*Host, m_store);
    // Centred on the screen.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // Done after layoutControls() has fixed the size, since the centre is worked out from it.
        // The available geometry leaves out task bars and docks.
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

// Defined here because the unique_ptr needs the complete WireletControl type to delete it, and the
// header only declares that class.
IRCServer::~IRCServer() = default;

// Positions are absolute and no layout manager is involved, so a new control needs its own
// rectangle here, and perhaps a larger window.
void IRCServer::layoutControls()
{
    const QRect host = twips(945, 345, 3060, 0);
    // The design gives position and width only (its height is 0); the height comes from the size
    // hint, so the text fits the current font and style.
    Host->setGeometry(QRect(host.topLeft(), QSize(host.width(), Host->sizeHint().height())));
    ListView1->setGeometry(twips(210, 765, 5160, 2955));
    IRCMsg->setGeometry(twips(240, 4200, 5160, 1590));
    Connect->setGeometry(twips(5775, 345, 1215, 855));
    Refresh1->setGeometry(twips(5775, 1290, 1215, 855));
    Transfer->setGeometry(twips(5775, 2235, 1215, 855));
    Help->setGeometry(twips(5775, 3180, 1215, 855));
    CancelButton->setGeometry(twips(5775, 4125, 1215, 855));
    setFixedSize(FormSetup::twipsSize(7620, 6225));
}

// Forwards socket events to the client. With the window as context object, Qt drops these
// connections when the window is destroyed.
void IRCServer::wireSocket()
{
    WireletControl* sock = m_sockServer.get();
    connect(sock, &WireletControl::Connected, this, [this] { m_client.SockServer_Connected(); });
    connect(sock, &WireletControl::Closed, this, [this] { m_client.SockServer_Closed(); });
    connect(sock, &WireletControl::OnReceive, this, [this] {
        // The read re-arms the notice. The bytes are taken as they are: a text receive would
        // end the arrival at a zero byte and lose the lines after it.
        const QByteArray bytes = m_sockServer->ReceiveBytes();
        m_client.SockServer_OnReceive(bytes); // may close this window: nothing after it
    });
    // OnError is ignored: a refused or failed connection leaves the window as it was.
}

// Stopping the login timer keeps a login that is still due from being sent on the closed socket.
// The deletion follows from WA_DeleteOnClose once the event is accepted.
void IRCServer::closeEvent(QCloseEvent* event)
{
    m_sockServer->CloseSocket();
    m_client.loginTimer().stop();
    event->accept();
}

// Copies the selected user's address into the main view. Without a selection it asks for one and
// changes nothing.
void IRCServer::Transfer_Click()
{
    const QModelIndexList rows = ListView1->selectionModel()->selectedRows();
    if (rows.isEmpty()) {
        m_dialogs.messageBox(QStringLiteral("Select an item"), QStringLiteral("Velnaro"), Dialogs::Icon::None,
                             Dialogs::Buttons::Ok, nullptr);
        return;
    }
    // The view shows the client's model directly, with no sorting proxy between them, so the
    // view's row is also the index into the user list. Adding a proxy would require mapping the
    // row first.
    const IrcUser& user = m_client.users().users().at(rows.first().row());
    m_view.setHostNameText(IrcParser::toDisplay(user.address));
    if (m_mainWindow)
        FormSetup::bringToFront(*m_mainWindow);
    // Comes after the main window is raised, so the keyboard focus lands in the window the user
    // now sees.
    m_view.focusHostName();
}

QString IRCServer::serverEntry() const
{
    return Host->currentText();
}

QString IRCServer::localHostName()
{
    return m_sockServer->HostName();
}

QString IRCServer::localAddress()
{
    return m_sockServer->HostAddress();
}

QString IRCServer::userName()
{
    return m_store.GetSetting(QStringLiteral("Startup"), QStringLiteral("usernm"), QStringLiteral("user"));
}

// Returns nothing about the outcome; success reaches the client later through the Connected
// signal.
void IRCServer::connectSocket(const QString& host, int port)
{
    m_sockServer->Connect(host, port);
}

// The line already ends in CR LF, which IrcClient::send() appends, so nothing is added here.
void IRCServer::sendLine(const QString& line)
{
    m_sockServer->Send(line, int(line.size()));
}

void IRCServer::closeSocket()
{
    m_sockServer->CloseSocket();
}

// The client asks this for each parsed line and logs the line only while the window is active.
bool IRCServer::isActive() const
{
    return isActiveWindow();
}

QString IRCServer::logTime() const
{
    return FormSetup::timeOfDay();
}

// text is the whole log, not an addition, so the old contents are replaced. The client calls this
// at the end of a slice of lines rather than for each one, which keeps the cost of replacing down.
void IRCServer::showLog(const QString& text)
{
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    IRCMsg->setPlainText(shown);
}

// Also called with connected = true when joining the channel is refused: the buttons then stay as
// they are for a live connection and just the status text changes.
void IRCServer::showConnection(bool connected, const QString& status)
{
    Connect->setText(connected ? QStringLiteral("&Disconnect") : QStringLiteral("&Connect"));
    Connect->setIcon(ImgIcons(connected ? Pictures::HangUpPicture : Pictures::ConnectPicture));
    StatusBar1->setText(status);
    // Refresh sends a WHO and so needs a connection. Transfer is disabled with it, even though the
    // listed users remain visible after a disconnect.
    Refresh1->setEnabled(connected);
    Transfer->setEnabled(connected);
}

void IRCServer::transmissionError()
{
    // Closed first, so no further arrival is parsed while the box waits.
    m_sockServer->CloseSocket();
    m_client.loginTimer().stop();
    // The message box runs an event loop, in which this window can be closed and deleted. The
    // QPointer turns null in that case, and close() is not called on a dead object.
    const QPointer<IRCServer> self(this);
    m_dialogs.messageBox(QStringLiteral("Transmission error has occured"), QStringLiteral("Velnaro"),
                         Dialogs::Icon::None, Dialogs::Buttons::Ok, nullptr);
    if (self)
        close();
}
