// SPDX-License-Identifier: GPL-3.0-or-later
#include "DirectoryWindow.h"

#include "CallView.h"
#include "Dialogs.h"
#include "FormSetup.h"
#include "Help.h"
#include "IrcServerList.h"
#include "LogSink.h"
#include "NameLookup.h"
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
// Shows an IRC channel's users and the server's lines, and joins an IrcClient to the widgets and
// the socket. Clicks and socket signals go to m_client, which was given this window; the methods
// from serverEntry() on supply it with settings, the socket and the display. Transfer_Click() puts
// the selected user's address into the main window's host field. The window deletes itself on
// closing, and handling received bytes can close it, so such a call has to be the last thing its
// caller does.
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

QLabel* boldLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Shows the text literally, even if it looks like markup.
    label->setTextFormat(Qt::PlainText);
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    return label;
}

QRect twips(int left, int top, int width, int height)
{
    return FormSetup::twips(left, top, width, height);
}
} // namespace

// Builds the controls first, then places them with layoutControls(), as that needs them all to
// exist; the socket likewise has to be there before wireSocket() connects its signals.
DirectoryWindow::DirectoryWindow(CallView& view, SettingsStore& store, Dialogs& dialogs, LogSink& log,
                                 QWidget* mainWindow)
    : m_view(view), m_store(store), m_dialogs(dialogs), m_log(log), m_mainWindow(mainWindow), m_client(*this)
{
    setObjectName(QStringLiteral("IRCServer"));
    setWindowTitle(QStringLiteral("Server"));
    // Closing the window deletes it, so code that can run on after a close has to watch for that,
    // as transmissionError() does.
    setAttribute(Qt::WA_DeleteOnClose);
    // Fixed single border, no maximise button.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFont(FormSetup::font());
    setWindowIcon(ImageList1(Pictures::IrcPicture));

    auto* area = new QWidget(this);
    setCentralWidget(area);
    // Only the corner of the rectangle is used, hence the zero width and height.
    boldLabel(QStringLiteral("Host:"), area)->move(twips(210, 345, 0, 0).topLeft());
    m_serverBox = new QComboBox(area);
    m_serverBox->setObjectName(QStringLiteral("Host"));
    m_serverBox->setAccessibleName(QStringLiteral("Server"));
    m_serverBox->setAccessibleDescription(QStringLiteral("The IRC server to log into, as host : port"));
    m_serverBox->setEditable(true);
    // A typed server is used through currentText() but not added to the list.
    m_serverBox->setInsertPolicy(QComboBox::NoInsert);
    // In an editable box the inner line edit takes the focus, so it needs the name and description
    // as well.
    m_serverBox->lineEdit()->setAccessibleName(QStringLiteral("Server"));
    m_serverBox->lineEdit()->setAccessibleDescription(
        QStringLiteral("The IRC server to log into, as host : port"));

    m_userList = new QTreeView(area);
    m_userList->setObjectName(QStringLiteral("ListView1"));
    m_userList->setAccessibleName(QStringLiteral("Users"));
    m_userList->setAccessibleDescription(
        QStringLiteral("The users of the channel: address, nick name, name"));
    m_userList->setRootIsDecorated(false);
    m_userList->setItemsExpandable(false);
    m_userList->setUniformRowHeights(true);
    m_userList->setAllColumnsShowFocus(true);
    m_userList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_userList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_userList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_client.users().setRowIcon(QVariant::fromValue(ImageList1(Pictures::IrcPicture)));
    // The model belongs to m_client; the view only refers to it. It is set before the widths,
    // since the header has no columns to size until there is a model.
    m_userList->setModel(&m_client.users());
    m_userList->setColumnWidth(IrcUserList::NameColumn, twips(0, 0, 1600, 0).width());
    m_userList->setColumnWidth(IrcUserList::AddressColumn, twips(0, 0, 1600, 0).width());
    m_userList->setColumnWidth(IrcUserList::NickNameColumn, twips(0, 0, 1666, 0).width());

    boldLabel(QStringLiteral("IRC Message Window"), area)->move(twips(315, 3915, 0, 0).topLeft());
    m_messageLog = new QPlainTextEdit(area);
    m_messageLog->setObjectName(QStringLiteral("IRCMsg"));
    m_messageLog->setAccessibleName(QStringLiteral("IRC Message Window"));
    m_messageLog->setAccessibleDescription(QStringLiteral("The lines of the IRC server, newest on top"));
    m_messageLog->setReadOnly(true);
    m_messageLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_messageLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_messageLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    m_connect = pictureButton(QStringLiteral("Connect"), QStringLiteral("&Connect"),
                              ImgIcons(Pictures::ConnectPicture), area);
    m_refresh = pictureButton(QStringLiteral("Refresh1"), QStringLiteral("&Refresh"),
                              ImageList1(Pictures::UserInfoPicture), area);
    m_transfer = pictureButton(QStringLiteral("Transfer"), QStringLiteral("&Transfer"),
                               ImageList1(Pictures::AddressBookPicture), area);
    m_help = pictureButton(QStringLiteral("Help"), QStringLiteral("&Help"), ImageList1(Pictures::HelpPicture),
                           area);
    m_exit = pictureButton(QStringLiteral("CancelButton"), QStringLiteral("&Exit"),
                           ImageList1(Pictures::ClosePicture), area);

    m_statusPanel = new QLabel(QStringLiteral("Idle"));
    m_statusPanel->setObjectName(QStringLiteral("StatusBar1"));
    m_statusPanel->setTextFormat(Qt::PlainText);
    statusBar()->addWidget(m_statusPanel, 1);
    // The window has a fixed size, so a grip would do nothing.
    statusBar()->setSizeGripEnabled(false);

    layoutControls();

    connect(m_connect, &QToolButton::clicked, this, [this] { m_client.Connect_Click(); });
    connect(m_refresh, &QToolButton::clicked, this, [this] { m_client.Refresh1_Click(); });
    connect(m_transfer, &QToolButton::clicked, this, &DirectoryWindow::Transfer_Click);
    connect(m_help, &QToolButton::clicked, this, [] { ShowHelpTopic(QStringLiteral("IRC Server")); });
    connect(m_exit, &QToolButton::clicked, this, &QWidget::close);

    m_sockServer.reset(WireletControl::create(QStringLiteral("SockServer"), nullptr));
    wireSocket();

    LoadIrcServers(*m_serverBox, m_store);
    // Centred on the screen.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // The frame is centred on the area that panels and docks leave free, and only its corner
        // is then used to move the window.
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

DirectoryWindow::~DirectoryWindow() = default;

void DirectoryWindow::layoutControls()
{
    const QRect host = twips(945, 345, 3060, 0);
    // Position and width are scaled from twips, but the height comes from the box itself, as it
    // depends on style and font.
    m_serverBox->setGeometry(QRect(host.topLeft(), QSize(host.width(), m_serverBox->sizeHint().height())));
    m_userList->setGeometry(twips(210, 765, 5160, 2955));
    m_messageLog->setGeometry(twips(240, 4200, 5160, 1590));
    m_connect->setGeometry(twips(5775, 345, 1215, 855));
    m_refresh->setGeometry(twips(5775, 1290, 1215, 855));
    m_transfer->setGeometry(twips(5775, 2235, 1215, 855));
    m_help->setGeometry(twips(5775, 3180, 1215, 855));
    m_exit->setGeometry(twips(5775, 4125, 1215, 855));
    // With the size fixed, the positions set above never need to be worked out again.
    setFixedSize(FormSetup::twipsSize(7620, 6225));
}

// Passes the socket's signals to the client. Arrivals take the way through SockServer_OnReceive(),
// which can hold them back while the client still has lines to handle.
void DirectoryWindow::wireSocket()
{
    WireletControl* sock = m_sockServer.get();
    connect(sock, &WireletControl::Connected, this, [this] { m_client.SockServer_Connected(); });
    connect(sock, &WireletControl::Closed, this, [this] { m_client.SockServer_Closed(); });
    connect(sock, &WireletControl::OnReceive, this, &DirectoryWindow::SockServer_OnReceive);
    // Queued: the client reports this from inside its own handling.
    connect(
        &m_client, &IrcClient::backlogDone, this,
        [this] {
            // The flag is cleared before the read, not after it: the read may find a new backlog
            // and set the flag again, and clearing it later would lose that arrival.
            if (std::exchange(m_readDeferred, false))
                SockServer_OnReceive();
        },
        Qt::QueuedConnection);
    connect(sock, &WireletControl::OnError, this,
            [this](int err, const QString& errMsg) { m_client.SockServer_OnError(err, errMsg); });
}

void DirectoryWindow::SockServer_OnReceive()
{
    // While lines wait to be handled, what else the server sends waits in the socket: the
    // server then meets a full window instead of this side holding all it sends.
    if (m_client.backlogged()) {
        // Without a read the socket gives no further notice, so the flag records that one is owed;
        // backlogDone makes it up.
        m_readDeferred = true;
        return;
    }
    // The read re-arms the notice. The bytes are taken as they are: a text receive would end
    // the arrival at a zero byte and lose the lines after it.
    const QByteArray bytes = m_sockServer->ReceiveBytes();
    m_client.SockServer_OnReceive(bytes); // may close this window: nothing after it
}

void DirectoryWindow::closeEvent(QCloseEvent* event)
{
    // The object lives on for a while after the close is accepted. With the socket closed and the
    // login timer stopped, no late arrival or time-out reaches the client in that time.
    m_sockServer->CloseSocket();
    m_client.loginTimer().stop();
    event->accept();
}

void DirectoryWindow::Transfer_Click()
{
    const QModelIndexList rows = m_userList->selectionModel()->selectedRows();
    // With nothing selected the user is told so and the host field stays as it was.
    if (rows.isEmpty()) {
        m_dialogs.messageBox(QStringLiteral("Select an item"), QStringLiteral("Velnaro"), Dialogs::Icon::None,
                             Dialogs::Buttons::Ok, nullptr);
        return;
    }
    // The view shows the client's list without a sorting or filtering model in between, so the
    // view's row is also the index into users(). The entry is copied, so the steps below do not
    // depend on the list staying unchanged.
    const IrcUser user = m_client.users().users().at(rows.first().row());
    m_view.setHostNameText(IrcParser::toDisplay(user.address));
    if (m_mainWindow)
        FormSetup::bringToFront(*m_mainWindow);
    m_view.focusHostName();
}

QString DirectoryWindow::serverEntry() const
{
    return m_serverBox->currentText();
}

QString DirectoryWindow::localHostName()
{
    return m_sockServer->HostName();
}

// Falls back to "user" when the settings hold no name.
QString DirectoryWindow::userName()
{
    return m_store.GetSetting(QStringLiteral("Startup"), QStringLiteral("usernm"), QStringLiteral("user"));
}

void DirectoryWindow::connectSocket(const QString& host, int port)
{
    m_sockServer->Connect(host, port);
}

// Reports through done whether the name exists. Without a lookup service done runs before this
// method returns, otherwise when the answer comes, so the caller must be ready for both.
void DirectoryWindow::lookUp(const QString& name, std::function<void(bool found, const QString& why)> done)
{
    QString why;
    const NameLookup* names = NameLookup::get(&why);
    if (!names) {
        done(true, QString()); // cannot tell: the connect's own time limit still ends it
        return;
    }
    // Every result but Found counts as not found and carries the error text. The addresses are
    // ignored, as connectSocket() is given the host itself.
    names->lookUp(name, this, [done](NameLookup::Result result, const QStringList&, const QString& error) {
        done(result == NameLookup::Result::Found, error);
    });
}

void DirectoryWindow::sendLine(const QString& line)
{
    // The length counts the QString's UTF-16 units, not encoded bytes.
    m_sockServer->Send(line, int(line.size()));
}

void DirectoryWindow::closeSocket()
{
    m_sockServer->CloseSocket();
}

bool DirectoryWindow::isActive() const
{
    return isActiveWindow();
}

QString DirectoryWindow::logTime() const
{
    return FormSetup::timeOfDay();
}

// Replaces the whole content, so text has to be the complete log and not just the new lines.
// Setting it also returns the view to the top, where the newest lines stand.
void DirectoryWindow::showLog(const QString& text)
{
    QString shown = text;
    // Turns each CR LF pair into one line break; a lone LF stays as it is.
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    m_messageLog->setPlainText(shown);
}

// One button serves for both connecting and disconnecting, so its caption and picture follow the
// state while its click goes to Connect_Click() either way. Refresh and Transfer can be used only
// while connected.
void DirectoryWindow::showConnection(bool connected, const QString& status)
{
    m_connect->setText(connected ? QStringLiteral("&Disconnect") : QStringLiteral("&Connect"));
    m_connect->setIcon(ImgIcons(connected ? Pictures::HangUpPicture : Pictures::ConnectPicture));
    m_statusPanel->setText(status);
    m_refresh->setEnabled(connected);
    m_transfer->setEnabled(connected);
}

void DirectoryWindow::systemMessage(const QString& text)
{
    m_log.LogMessage(text);
}

void DirectoryWindow::transmissionError()
{
    // Closed first, so no further arrival is parsed while the box waits.
    m_sockServer->CloseSocket();
    // The login time limit must not run out while the box is open, as the connection has already
    // been given up.
    m_client.loginTimer().stop();
    // Events are still handled while the box is open, so this window may be closed and deleted
    // before messageBox() returns. The guarded pointer is then null and close() is skipped; no
    // member may be touched before that test.
    const QPointer<DirectoryWindow> self(this);
    m_dialogs.messageBox(QStringLiteral("Transmission error has occured"), QStringLiteral("Velnaro"),
                         Dialogs::Icon::None, Dialogs::Buttons::Ok, nullptr);
    if (self)
        close();
}
