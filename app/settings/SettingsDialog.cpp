// SPDX-License-Identifier: GPL-3.0-or-later
#include "SettingsDialog.h"

#include "AddressBook.h"
#include "Dialogs.h"
#include "FormSetup.h"
#include "IrcServerList.h"
#include "PictureLists.h"
#include "SettingsListFillers.h"
#include "SettingsStore.h"
#include "SoundDevicesPage.h"
#include "SoundPreview.h"
#include "StartupSettings.h"
#include "Twips.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDrag>
#include <QDragEnterEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Builds a tabbed settings form in code, fills it from the store and writes it back. The
// constructor makes the pages, links the tab order and loads the values last, because loading
// needs the widgets in place. An event filter on the three sound fields keeps m_pos and m_pointed
// in step with the focus, and the Sound and Browse handlers read m_pos to find their field after a
// click has moved the focus to the button. The two list pages change widget and store together in
// their own handlers, while the other fields wait for Close1_Click. Accepting and rejecting both
// end in done, which stops the sound.
const char* const BoxTitle = "Velnaro";

// The dialog's own picture list: 1 add, 2 delete.
QIcon ownPicture(int index)
{
    // One pixmap is drawn per size, so the icon has a sharp picture at each of the four instead of
    // a scaled one.
    QIcon icon;
    for (int size : {16, 24, 32, 48}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        // The shapes below use a 16 by 16 grid and the painter scales them. At size 48 the factor
        // is 3, so the pen of width 3 draws 9 pixels wide and the point (8, 3) lands at (24, 9).
        p.scale(size / 16.0, size / 16.0);
        p.setPen(QPen(index == 1 ? QColor(0x2e, 0x9e, 0x4f) : QColor(0xd0, 0x3b, 0x32), 3, Qt::SolidLine,
                      Qt::RoundCap));
        // Index 1 draws a green plus; any other index draws a red cross.
        if (index == 1) {
            p.drawLine(QPointF(8, 3), QPointF(8, 13));
            p.drawLine(QPointF(3, 8), QPointF(13, 8));
        } else {
            p.drawLine(QPointF(4, 4), QPointF(12, 12));
            p.drawLine(QPointF(12, 4), QPointF(4, 12));
        }
        // The painter is ended before the pixmap is handed to the icon, because a pixmap should
        // not be copied while it is still being painted on.
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

// Works on a copy of the field's own palette and changes the Text role alone, so the background
// and selection colours stay as they were.
void setTextColor(QLineEdit& field, const QColor& color)
{
    QPalette pal = field.palette();
    pal.setColor(QPalette::Text, color);
    field.setPalette(pal);
}

// The button has no parent yet; the layout it is added to gives it one, and with it an owner. The
// same holds for the widgets that field and panel return.
QPushButton* button(const char* name, const QString& caption, const QIcon& icon = {})
{
    auto* b = new QPushButton(icon, caption);
    b->setObjectName(QLatin1String(name));
    // Enter always means Close1, whichever button has the focus.
    b->setAutoDefault(false);
    return b;
}

QLineEdit* field(const char* name)
{
    auto* f = new QLineEdit;
    f->setObjectName(QLatin1String(name));
    return f;
}

// The index becomes part of the object name, so panel(2) is named "Picture1(2)". It should equal
// the slot of m_pages the caller stores the page in.
QWidget* panel(int index)
{
    auto* w = new QWidget;
    w->setObjectName(QStringLiteral("Picture1(%1)").arg(index));
    return w;
}

// A port is a whole number a TCP port can have; the text is stored as typed, without spaces.
bool isPort(const QString& text)
{
    // The length limit comes before the conversion: five digits give at most 99999, which toInt
    // cannot overflow. "65536" passes the length and digit tests and fails the range, while
    // "00080" counts as 80 and is accepted.
    const QString t = text.trimmed();
    if (t.isEmpty() || t.size() > 5)
        return false;
    // Comparing with the plain digits refuses signs, inner spaces and the digits of other scripts.
    for (QChar c : t)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    const int port = t.toInt();
    return port >= 1 && port <= 65535;
}

} // namespace

// The store, the dialogs and the sound preview are held by reference and must outlive this dialog.
// The hooks are moved in, and a hook left empty is skipped where it would be called.
SettingsDialog::SettingsDialog(SettingsStore& store, Dialogs& dialogs, SoundPreview& sound, Hooks hooks,
                               QWidget* parent)
    : QDialog(parent), m_store(store), m_dialogs(dialogs), m_sound(sound), m_hooks(std::move(hooks))
{
    setObjectName(QStringLiteral("Settings"));
    setWindowTitle(QStringLiteral("Settings"));
    // Fixed single border, no minimise or maximise box.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFont(FormSetup::font());

    m_tabs = new QTabWidget;
    m_tabs->setObjectName(QStringLiteral("TabStrip1"));
    // Every tab shows whole: the dialog grows to the tab bar instead of scrolling it.
    m_tabs->tabBar()->setUsesScrollButtons(false);
    m_tabs->tabBar()->setElideMode(Qt::ElideNone);
    struct Tab {
        QWidget* page;
        const char* caption;
        const char* tip;
        int picture;
    };
    // The entries are built from top to bottom, and their order is the tab order. It must match
    // the m_pages slots the build methods fill, since page(index) is meant to return the page of
    // the tab with that number.
    const Tab tabs[] = {
        {buildUserInfo(), "User Info", "Enter Information About a User", Pictures::UserInfoPicture},
        {buildSounds(), "Sounds", "Set System Sounds", Pictures::PlayPicture},
        {buildAddressBook(), "Address Book", "Set Address Book", Pictures::AddressBookPicture},
        {buildIrcServers(), "IRC Servers", "Set IRC Servers", Pictures::IrcPicture},
        {buildGeneral(), "General", "General Settings", Pictures::SetupPicture},
    };
    for (const Tab& t : tabs) {
        const int i = m_tabs->addTab(t.page, ImageList1(t.picture), QLatin1String(t.caption));
        m_tabs->setTabToolTip(i, QLatin1String(t.tip));
    }
    // This optional page comes last, so tabs 0 to 4 keep their numbers whether it is there or not.
    // m_devicesPage stays null without it, which Close1_Click tests before applying.
    if (m_hooks.devices) {
        m_devicesPage = new SoundDevicesPage(*m_hooks.devices);
        const int i =
            m_tabs->addTab(m_devicesPage, ImgIcons(Pictures::TalkPicture), QStringLiteral("Devices"));
        m_tabs->setTabToolTip(i, QStringLiteral("Choose the Microphone and the Speakers"));
    }

    m_close = button("Close1", QStringLiteral("Close"), ImageList1(Pictures::ClosePicture));
    // button() switched this off; Close1 alone gets it back. Enter on a focused Cancel therefore
    // still presses Close1.
    m_close->setAutoDefault(true);
    m_close->setDefault(true);
    m_cancel = button("Cancel", QStringLiteral("Cancel"));
    connect(m_close, &QPushButton::clicked, this, &SettingsDialog::Close1_Click);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_close);
    buttons->addWidget(m_cancel);

    // The dialog is as wide as the tab strip plus 50 twips, and sizes itself to its contents
    // at whatever font and resolution it is shown.
    auto* outer = new QVBoxLayout(this);
    const int side = Twips::toPixelsX(25);
    outer->setContentsMargins(side, side, side, Twips::toPixelsY(90));
    outer->addWidget(m_tabs);
    outer->addLayout(buttons);
    // With this constraint the layout sets the dialog's size from its size hint and the user
    // cannot resize it. A change of font or contents resizes it again.
    outer->setSizeConstraint(QLayout::SetFixedSize);

    auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(help, &QShortcut::activated, this, [this] {
        // Calling an empty std::function throws, so the hook is tested first.
        if (m_hooks.showHelpTopic)
            m_hooks.showHelpTopic(QStringLiteral("Setup"));
    });

    // The order of these two calls and their place at the end matter: Qt links the tab order only
    // between widgets of one window, which they became when the layout above took the tabs, and
    // Form_Load writes to widgets from the five pages.
    setTabOrder();
    Form_Load();
}

SettingsDialog::~SettingsDialog() = default;

QWidget* SettingsDialog::buildUserInfo()
{
    QWidget* page = m_pages[0] = panel(0);
    m_userName = field("usernm");
    m_email = field("email");
    auto* grid = new QGridLayout(page);
    auto* l1 = new QLabel(QStringLiteral("User Name:"));
    auto* l2 = new QLabel(QStringLiteral("e-mail:"));
    l1->setBuddy(m_userName);
    l2->setBuddy(m_email);
    grid->addWidget(l1, 0, 0);
    grid->addWidget(m_userName, 0, 1);
    grid->addWidget(l2, 1, 0);
    grid->addWidget(m_email, 1, 1);
    grid->setColumnMinimumWidth(1, Twips::toPixelsX(3600));
    // The empty row 2 takes the spare height, which keeps both fields at the top of the page.
    grid->setRowStretch(2, 1);
    return page;
}

QWidget* SettingsDialog::buildSounds()
{
    QWidget* page = m_pages[1] = panel(1);
    m_answerMessage = field("AnsMessage");
    m_ringTone = field("RingTone");
    m_ringDisconnect = field("RingDisconnect");

    // The pointer floats over a column kept free beside the fields; placePointer moves it.
    m_pointer = new QLabel(page);
    m_pointer->setObjectName(QStringLiteral("PTR"));
    // By definition a twip is 1/1440 inch, so 480 twips are a third of an inch, or 32 pixels at 96
    // dpi.
    const int pointerSize = Twips::toPixelsX(480);
    m_pointer->setPixmap(ImgIcons(Pictures::PointerPicture).pixmap(pointerSize, pointerSize));
    m_pointer->setFixedSize(pointerSize, pointerSize);

    m_playSound = button("Sound", QStringLiteral("Sound"), ImageList1(Pictures::PlayPicture));
    m_browse = button("Browse", QStringLiteral("Browse..."));
    connect(m_playSound, &QPushButton::clicked, this, &SettingsDialog::Sound_Click);
    connect(m_browse, &QPushButton::clicked, this, &SettingsDialog::Browse_Click);

    auto* grid = new QGridLayout(page);
    const std::pair<const char*, QLineEdit*> rows[] = {
        {"Answering Machine Message:", m_answerMessage},
        {"Ringing Tone:", m_ringTone},
        {"Ringing Disconnect:", m_ringDisconnect},
    };
    int row = 0;
    for (const auto& [caption, f] : rows) {
        auto* l = new QLabel(QLatin1String(caption));
        l->setBuddy(f);
        grid->addWidget(l, row, 0);
        grid->addWidget(f, row, 1);
        // Installed once all three field members are set, because the filter recognises a field by
        // comparing against them. Focus, movement and drags of the fields reach the dialog this
        // way without a subclass of QLineEdit.
        f->installEventFilter(this);
        ++row;
    }
    grid->setColumnMinimumWidth(1, Twips::toPixelsX(3600));
    // Reserves the free column: the pointer's width plus the same 60 twip gap that placePointer
    // leaves beside the field.
    grid->setColumnMinimumWidth(2, pointerSize + Twips::toPixelsX(60));
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    actions->addWidget(m_playSound);
    actions->addWidget(m_browse);
    // After the loop row is 3, so the buttons fill row 3 across all three columns and the stretch
    // goes to row 4.
    grid->addLayout(actions, row, 0, 1, 3);
    grid->setRowStretch(row + 1, 1);

    // Nothing is dropped on the greeting field; a dragged control of ours changes its look.
    m_answerMessage->setAcceptDrops(true);
    return page;
}

QWidget* SettingsDialog::buildAddressBook()
{
    QWidget* page = m_pages[2] = panel(2);
    m_addresses = new QListWidget;
    m_addresses->setObjectName(QStringLiteral("List1"));
    m_addresses->setAccessibleName(QStringLiteral("Address book"));
    m_addAddress = button("Add", QStringLiteral("Add"), ownPicture(1));
    m_deleteAddress = button("Delete", QStringLiteral("Delete"), ownPicture(2));
    connect(m_addAddress, &QPushButton::clicked, this, &SettingsDialog::Add_Click);
    connect(m_deleteAddress, &QPushButton::clicked, this, &SettingsDialog::Delete_Click);
    auto* grid = new QGridLayout(page);
    // The list spans three rows beside two buttons. The third row takes the stretch, so the
    // buttons stay together at the top.
    grid->addWidget(m_addresses, 0, 0, 3, 1);
    grid->addWidget(m_addAddress, 0, 1);
    grid->addWidget(m_deleteAddress, 1, 1);
    grid->setRowStretch(2, 1);
    return page;
}

QWidget* SettingsDialog::buildIrcServers()
{
    QWidget* page = m_pages[3] = panel(3);
    m_servers = new QTreeWidget;
    m_servers->setObjectName(QStringLiteral("ListView1"));
    m_servers->setAccessibleName(QStringLiteral("IRC servers"));
    m_servers->setHeaderLabels({QStringLiteral("Server"), QStringLiteral("Port")});
    // Without branch decorations or expanding, the tree looks like a flat table. Column 0 holds
    // the server name, which is also its key in the store, and column 1 the port.
    m_servers->setRootIsDecorated(false);
    m_servers->setItemsExpandable(false);
    m_servers->setAllColumnsShowFocus(true);
    m_servers->header()->setStretchLastSection(true);
    m_servers->setColumnWidth(0, Twips::toPixelsX(2400));
    m_addServer = button("Add1", QStringLiteral("Add"), ownPicture(1));
    m_deleteServer = button("Delete1", QStringLiteral("Delete"), ownPicture(2));
    connect(m_addServer, &QPushButton::clicked, this, &SettingsDialog::Add1_Click);
    connect(m_deleteServer, &QPushButton::clicked, this, &SettingsDialog::Delete1_Click);
    auto* grid = new QGridLayout(page);
    grid->addWidget(m_servers, 0, 0, 3, 1);
    grid->addWidget(m_addServer, 0, 1);
    grid->addWidget(m_deleteServer, 1, 1);
    grid->setRowStretch(2, 1);
    return page;
}

QWidget* SettingsDialog::buildGeneral()
{
    QWidget* page = m_pages[4] = panel(4);
    m_serverMode = new QCheckBox(QStringLiteral("Server Mode"));
    m_serverMode->setObjectName(QStringLiteral("SRVMode"));
    m_soundMode = new QCheckBox(QStringLiteral("Sound"));
    m_soundMode->setObjectName(QStringLiteral("SNDMode"));
    m_messageWindow = new QCheckBox(QStringLiteral("Message Window"));
    m_messageWindow->setObjectName(QStringLiteral("MSGWindow"));
    // The layout below makes both radio buttons children of the same page, which makes them
    // exclude each other. If a stored 1 has checked the high quality button, choosing Normal
    // cannot be taken back here, and Close1 then stores 0.
    m_quality[0] = new QRadioButton(QStringLiteral("Normal Quality Sound"));
    m_quality[0]->setObjectName(QStringLiteral("QSound(0)"));
    m_quality[1] = new QRadioButton(QStringLiteral("High Quality Sound"));
    m_quality[1]->setObjectName(QStringLiteral("QSound(1)"));
    // High quality is reached only through a stored "QSound" of 1, never chosen here.
    m_quality[1]->setEnabled(false);
    m_acceptFrom = new QComboBox;
    m_acceptFrom->setObjectName(QStringLiteral("AcceptFrom"));
    // The index of the chosen line is what is loaded and saved, so a line inserted or moved here
    // would change the meaning of values already stored.
    m_acceptFrom->addItems({QStringLiteral("everyone"), QStringLiteral("people in my address book"),
                            QStringLiteral("nobody (the answering machine may still take messages)")});
    auto* acceptLabel = new QLabel(QStringLiteral("Accept calls from:"));
    acceptLabel->setBuddy(m_acceptFrom);
    // Beside who may ring, where a user deciding who reaches this machine looks.
    m_encryptedOnly = new QCheckBox(QStringLiteral("Refuse Calls That Are Not Encrypted"));
    m_encryptedOnly->setObjectName(QLatin1String(StartupSettings::EncryptedOnlyKey));
    m_encryptedOnly->setAccessibleName(m_encryptedOnly->text());
    m_encryptedOnly->setAccessibleDescription(
        QStringLiteral("Ends every call whose peer's program cannot encrypt it"));
    m_portMapping = new QCheckBox(QStringLiteral("Map the Ports on the Home Router in Server Mode"));
    m_portMapping->setObjectName(QLatin1String(StartupSettings::PortMappingKey));
    m_portMapping->setAccessibleName(m_portMapping->text());
    m_portMapping->setAccessibleDescription(
        QStringLiteral("While server mode is on, asks the home router to forward the program's ports here"));
    auto* column = new QVBoxLayout(page);
    // The casts give the braced list a single element type, which a loop over mixed widget classes
    // needs. The order of the list is the order on the page.
    for (QWidget* w : {static_cast<QWidget*>(m_serverMode), static_cast<QWidget*>(m_soundMode),
                       static_cast<QWidget*>(m_messageWindow), static_cast<QWidget*>(m_quality[0]),
                       static_cast<QWidget*>(m_quality[1]), static_cast<QWidget*>(acceptLabel),
                       static_cast<QWidget*>(m_acceptFrom), static_cast<QWidget*>(m_encryptedOnly),
                       static_cast<QWidget*>(m_portMapping)})
        column->addWidget(w);
    // Not one of the nine start-up keys: read and written here alone.
    m_trayClose =
        new QCheckBox(QStringLiteral("Closing the Window in Server Mode Keeps Waiting in the Tray"));
    m_trayClose->setObjectName(QStringLiteral("TrayClose"));
    column->addWidget(m_trayClose);
    column->addStretch(1);
    return page;
}

void SettingsDialog::setTabOrder()
{
    // Down each page, then the two buttons below the tabs.
    const QWidget* chain[] = {m_tabs,           m_userName,      m_email,      m_answerMessage, m_ringTone,
                              m_ringDisconnect, m_playSound,     m_browse,     m_addresses,     m_addAddress,
                              m_deleteAddress,  m_servers,       m_addServer,  m_deleteServer,  m_serverMode,
                              m_soundMode,      m_messageWindow, m_quality[0], m_quality[1],    m_acceptFrom,
                              m_encryptedOnly,  m_portMapping,   m_close,      m_cancel};
    // Links each widget to the next, so the loop stops one before the end. The call is qualified
    // because this method hides the static function of the same name in QWidget.
    for (size_t i = 0; i + 1 < std::size(chain); ++i)
        QWidget::setTabOrder(const_cast<QWidget*>(chain[i]), const_cast<QWidget*>(chain[i + 1]));
}

// Runs once, from the constructor, and so a new dialog object is what reads the store again. A
// setting loaded here needs its counterpart in Close1_Click.
void SettingsDialog::Form_Load()
{
    const StartupSettings s = StartupSettings::load(m_store);
    m_userName->setText(s.usernm);
    m_email->setText(s.email);
    m_answerMessage->setText(s.message);
    m_ringTone->setText(s.ringout);
    m_ringDisconnect->setText(s.ringDisconnect);
    m_serverMode->setChecked(s.srvMode);
    m_soundMode->setChecked(s.sndMode);
    m_messageWindow->setChecked(s.msgWindow);
    // The value is used directly as an index into an array of two without a bounds check, so it
    // has to be 0 or 1. Checking one button unchecks the other.
    m_quality[size_t(s.qSound)]->setChecked(true);
    m_acceptFrom->setCurrentIndex(s.acceptFrom);
    m_encryptedOnly->setChecked(s.encryptedOnly);
    m_portMapping->setChecked(s.portMapping);
    m_trayClose->setChecked(SettingsStore::isOn(m_store.GetSetting(
        QLatin1String(StartupSettings::Section), QStringLiteral("TrayClose"), QStringLiteral("0"))));

    LoadAddressBook(*m_addresses, m_store);
    LoadIrcServers(*m_servers, m_store);

    m_tabs->setCurrentIndex(0);

    // The starting state is set by hand, since no field has had the focus yet: the greeting field
    // is blue, pointed at and the target of Sound and Browse. If the layout moves or resizes that
    // field later, eventFilter places the pointer again.
    Clear_Colors();
    setTextColor(*m_answerMessage, Qt::blue);
    m_pointed = m_answerMessage;
    m_pos = AnsMessageField;
    placePointer();
}

void SettingsDialog::Clear_Colors()
{
    for (QLineEdit* f : {m_answerMessage, m_ringTone, m_ringDisconnect})
        setTextColor(*f, Qt::black);
}

// Turns a number as held in m_pos into its field. Any other number gives null, which Sound_Click
// treats as an empty file name and Browse_Click as nothing to fill.
QLineEdit* SettingsDialog::soundField(int pos) const
{
    switch (pos) {
    case AnsMessageField:
        return m_answerMessage;
    case RingToneField:
        return m_ringTone;
    case RingDisconnectField:
        return m_ringDisconnect;
    default:
        return nullptr;
    }
}

// The reverse of soundField. The field numbers start at 1, which leaves 0 free to mean that the
// object is not a sound field.
int SettingsDialog::soundFieldNumber(const QObject* widget) const
{
    for (int pos : {AnsMessageField, RingToneField, RingDisconnectField})
        if (soundField(pos) == widget)
            return pos;
    return 0;
}

// Moves the colour and the pointer but leaves m_pos to the caller. There is no counterpart for
// losing the focus, so the last field stays marked while the user is on a button.
void SettingsDialog::soundFieldFocused(QLineEdit* field)
{
    Clear_Colors();
    setTextColor(*field, Qt::blue);
    m_pointed = field;
    placePointer();
}

void SettingsDialog::placePointer()
{
    if (!m_pointed)
        return;
    // Vertically centred on the field, in the free column to its right.
    const QRect f(m_pointed->mapTo(m_pages[1], QPoint(0, 0)), m_pointed->size());
    // The centring also works when the pointer is the taller one. With a field at top 40 and 22
    // high and a pointer 32 high, the result is 40 + (22 - 32) / 2 = 35, five pixels above the
    // field.
    m_pointer->move(f.right() + Twips::toPixelsX(60), f.top() + (f.height() - m_pointer->height()) / 2);
    m_pointer->raise();
}

// Returning true keeps an event from the field, which happens only for drags over the greeting
// field. The other cases update the dialog's state and then pass the event on, so typing, focus
// and painting work as usual.
bool SettingsDialog::eventFilter(QObject* watched, QEvent* event)
{
    const int pos = soundFieldNumber(watched);
    if (pos == 0)
        return QDialog::eventFilter(watched, event);
    auto* f = soundField(pos);
    switch (event->type()) {
    case QEvent::FocusIn:
        soundFieldFocused(f);
        // The field with the focus is the one Sound and Browse act on, also when they are
        // reached by a key that leaves the focus where it is.
        m_pos = pos;
        break;
    case QEvent::FocusOut:
        // On leaving, the number is recorded again, so a click on Sound or Browse still finds the
        // field the user came from.
        m_pos = pos;
        break;
    case QEvent::Move:
    case QEvent::Resize:
        // Layout changes reach all three fields, but the pointer follows only the one it stands
        // beside.
        if (f == m_pointed)
            placePointer();
        break;
    case QEvent::DragEnter:
        if (f == m_answerMessage) {
            auto* e = static_cast<QDragEnterEvent*>(event);
            // Only a drag started by one of our own controls has a source and a look to change.
            m_drag = e->source() ? e->source()->findChild<QDrag*>() : nullptr;
            if (m_drag)
                m_drag->setDragCursor(ImgIcons(Pictures::PointerPicture).pixmap(32), Qt::IgnoreAction);
            // Taken so that the leaving is seen too; the drop itself is refused below.
            e->setDropAction(Qt::IgnoreAction);
            e->accept();
            return true;
        }
        break;
    case QEvent::DragLeave:
        if (f == m_answerMessage) {
            // m_drag is a QPointer and turns null by itself if the drag object is deleted before
            // the leaving is seen.
            if (m_drag)
                m_drag->setDragCursor(ImgIcons(Pictures::AppIcon).pixmap(32), Qt::IgnoreAction);
            m_drag = nullptr;
            return true;
        }
        break;
    case QEvent::DragMove:
    case QEvent::Drop:
        if (f == m_answerMessage) {
            // Ignoring refuses the drop, and returning true keeps QLineEdit from handling the
            // event and inserting the dragged text.
            event->ignore();
            return true;
        }
        break;
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

void SettingsDialog::Sound_Click()
{
    QLineEdit* f = soundField(m_pos);
    const QString file = f ? f->text() : QString();
    // The dialog can be gone by the time playAndWait returns. The guard is therefore tested first
    // below, before m_hooks or any other member is touched, and the file name is kept in a local
    // variable.
    QPointer<SettingsDialog> alive(this);
    const QString problem = m_sound.playAndWait(file);
    if (!alive || problem.isEmpty() || !m_hooks.report)
        return;
    // An empty field gets its own message, as there is no name to show. Passing both texts to one
    // arg call fills the places in a single pass, so a file name that contains "%2" is shown
    // unchanged.
    m_hooks.report(file.isEmpty()
                       ? QStringLiteral("No sound file to play")
                       : QStringLiteral("Cannot play the sound file \"%1\": %2").arg(file, problem));
}

void SettingsDialog::Browse_Click()
{
    const QString chosen =
        m_dialogs.openFile(QStringLiteral("Open"), QString(), QStringLiteral("WaveForm File (*.wav)"), this);
    if (chosen.isEmpty())
        return;
    // Reached only with a real choice, so cancelling keeps the earlier m_temp and the field's
    // text. The new path is only shown in the field here; Close1_Click stores it.
    m_temp = chosen;
    if (QLineEdit* f = soundField(m_pos))
        f->setText(m_temp);
}

void SettingsDialog::Add_Click()
{
    const QString v =
        m_dialogs.inputBox(QStringLiteral("Enter Address:"), QLatin1String(BoxTitle), QString(), this);
    if (v.isEmpty())
        return;
    AddAddressBookEntry(*m_addresses, m_store, v);
}

void SettingsDialog::Delete_Click()
{
    const QList<QListWidgetItem*> selected = m_addresses->selectedItems();
    if (selected.isEmpty()) {
        m_dialogs.messageBox(QStringLiteral("Select a Message to Delete"), QLatin1String(BoxTitle),
                             Dialogs::Icon::None, Dialogs::Buttons::Ok, this);
        return;
    }
    // A row is always selected after loading: a stray press must not cost an entry.
    const QString entry = selected.first()->text();
    if (m_dialogs.messageBox(QStringLiteral("Delete \"%1\" from the address book?").arg(entry),
                             QLatin1String(BoxTitle), Dialogs::Icon::Question, Dialogs::Buttons::YesNo,
                             this) != Dialogs::Yes)
        return;
    DeleteAddressBookEntry(*m_addresses, m_store, m_addresses->row(selected.first()));
}

void SettingsDialog::Add1_Click()
{
    // Both questions come before either answer is looked at.
    Dialogs& d = m_dialogs;
    const QString server =
        d.inputBox(QStringLiteral("IRC Server:"), QLatin1String(BoxTitle), QString(), this);
    const QString port = d.inputBox(QStringLiteral("Port:"), QLatin1String(BoxTitle), QString(), this);
    // The name is trimmed before it is checked, compared and stored, so that surrounding spaces
    // cannot make a second row for the same server.
    const QString name = server.trimmed();
    if (!name.isEmpty() && !IrcServerList::isStorableHost(name)) {
        // The store keys servers by name, and such a name would not read back as typed.
        m_dialogs.messageBox(QStringLiteral("The server \"%1\" is not added: a server name cannot "
                                            "contain %2 or a line break.")
                                 .arg(name, QLatin1String(IrcServerList::RefusedCharacters)),
                             QStringLiteral("Warning"), Dialogs::Icon::Warning, Dialogs::Buttons::Ok, this);
        return;
    }
    // An empty name or a bad port ends the method without a message. A name that cannot be stored
    // is reported above, whatever the port was.
    if (name.isEmpty() || !isPort(port))
        return;
    const QString portText = port.trimmed();
    // One row per server, as the store holds one value per name.
    QTreeWidgetItem* row = nullptr;
    // The comparison is exact and respects case. Adding "alpha" with port 6667 and then with 6697
    // leaves one row showing 6697.
    for (int i = 0; i < m_servers->topLevelItemCount() && !row; ++i)
        if (m_servers->topLevelItem(i)->text(0) == name)
            row = m_servers->topLevelItem(i);
    if (!row)
        row = new QTreeWidgetItem(m_servers, {name});
    row->setText(1, portText);
    row->setIcon(0, ownPicture(1));
    IrcServerList(m_store).add(name, portText);
}

void SettingsDialog::Delete1_Click()
{
    const QList<QTreeWidgetItem*> selected = m_servers->selectedItems();
    if (selected.isEmpty()) {
        m_dialogs.messageBox(QStringLiteral("Select an item"), QLatin1String(BoxTitle), Dialogs::Icon::None,
                             Dialogs::Buttons::Ok, this);
        return;
    }
    QTreeWidgetItem* row = selected.first();
    // The store entry is removed first because its key is read from the row, which the next line
    // destroys. Deleting the item also takes it out of the tree. No question is asked before this.
    IrcServerList(m_store).remove(row->text(0));
    delete row;
}

void SettingsDialog::Close1_Click()
{
    // Starts from a fresh object and not from the stored values, so a member that is not copied
    // from its widget here would be saved with its initial value.
    StartupSettings s;
    s.message = m_answerMessage->text();
    s.ringout = m_ringTone->text();
    s.ringDisconnect = m_ringDisconnect->text();
    s.usernm = m_userName->text();
    s.email = m_email->text();
    s.srvMode = m_serverMode->isChecked();
    s.sndMode = m_soundMode->isChecked();
    s.msgWindow = m_messageWindow->isChecked();
    // The two buttons exclude each other, so the state of one decides the value.
    s.qSound = m_quality[1]->isChecked() ? 1 : 0;
    s.acceptFrom = m_acceptFrom->currentIndex();
    s.encryptedOnly = m_encryptedOnly->isChecked();
    s.portMapping = m_portMapping->isChecked();
    s.save(m_store);
    m_store.SaveSetting(QLatin1String(StartupSettings::Section), QStringLiteral("TrayClose"),
                        m_trayClose->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    if (m_devicesPage)
        m_devicesPage->apply(m_store);
    // The hook runs after everything is saved and before the dialog closes, so whatever it reads
    // from the store is already the new state.
    if (m_hooks.refillHostName)
        m_hooks.refillHostName();
    accept();
}

void SettingsDialog::done(int result)
{
    // Stops the sound before the base class hides the dialog and ends its modal loop, after which
    // the caller is free to destroy it.
    m_sound.stop();
    QDialog::done(result);
}
