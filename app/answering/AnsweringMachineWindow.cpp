// SPDX-License-Identifier: GPL-3.0-or-later
#include "AnsweringMachineWindow.h"

#include "MessageExport.h"
#include "MessageStore.h"
#include "PlayLoop.h"

#include <Dialogs.h>
#include <FormSetup.h>
#include <PictureLists.h>
#include <Twips.h>

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>

namespace {
// Lets the user browse, play, delete and export the messages callers have left. The constructor
// builds the controls, ties them to the play loop and then fills the list, an order that matters
// because filling writes into the controls. Playback goes to the loop and comes back as signals;
// help, the own greeting, closing and store changes go out through optional hooks, each tested
// before its call. The store is fetched anew for each operation instead of being kept. Actions
// start from the selected row, counted from 1, and turn it into a message number through a hidden
// column.
enum Column { Name, DT, Email, Address, IP, Num, ColumnCount };
}

// The store function and the hooks are moved in and owned here, while the loop and the dialogs are
// borrowed and must live longer than the window.
AnsweringMachineWindow::AnsweringMachineWindow(StoreOf store, PlayLoop& loop, Dialogs& dialogs, Hooks hooks,
                                               QWidget* parent)
    : QMainWindow(parent), m_store(std::move(store)), m_loop(loop), m_dialogs(dialogs),
      m_hooks(std::move(hooks))
{
    setObjectName(QStringLiteral("ANForm"));
    setWindowTitle(QStringLiteral("Answering Machine - Messages"));
    // Resizable, so that long names, dates and addresses can be read in full.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowIcon(ImgIcons(Pictures::MessagePicture));
    setFont(FormSetup::font());
    buildToolbar();
    buildControls();
    FormSetup::closeOnEscape(*this);

    // Sent by the loop as it goes from message to message. Focus goes to the list so that the
    // moving selection is drawn as active.
    connect(&m_loop, &PlayLoop::rowSelected, this, [this](int n) {
        m_list->setFocus();
        selectRow(n);
    });
    // The loop's state can change without a press in this window, so the buttons are redrawn on
    // its signal as well as after each click.
    connect(&m_loop, &PlayLoop::buttonsChanged, this, &AnsweringMachineWindow::updateButtons);
    connect(&m_loop, &PlayLoop::fileError, this, [this](const QString&) {
        m_dialogs.messageBox(QStringLiteral("Error in playing message file"), QStringLiteral("Velnaro"),
                             Dialogs::Icon::None, Dialogs::Buttons::Ok, this);
    });

    // Window load: the list, then the window centred.
    LoadMessageList();
    if (QScreen* s = screen())
        move(s->availableGeometry().center() - QPoint(width() / 2, height() / 2));
}

AnsweringMachineWindow::~AnsweringMachineWindow() = default;

void AnsweringMachineWindow::buildToolbar()
{
    FormSetup::addHelpCloseToolbar(*this, [this] {
        if (m_hooks.showHelpTopic)
            m_hooks.showHelpTopic(QStringLiteral("Answering Machine"));
    });
}

void AnsweringMachineWindow::buildControls()
{
    auto* central = new QWidget(this);
    auto* grid = new QGridLayout(central);

    // Widgets are made with a parent, so Qt deletes them with the window; the members are plain
    // pointers that own nothing.
    m_list = new QTreeWidget(central);
    m_list->setObjectName(QStringLiteral("ListView1"));
    m_list->setAccessibleName(QStringLiteral("Messages"));
    m_list->setRootIsDecorated(false);
    m_list->setColumnCount(ColumnCount);
    m_list->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Date/Time"), QStringLiteral("E-Mail"),
                             QStringLiteral("Address"), QStringLiteral("IP"), QStringLiteral("Num")});
    m_list->setColumnWidth(Name, Twips::toPixelsX(1200));
    m_list->setColumnWidth(DT, Twips::toPixelsX(1600));
    m_list->setColumnWidth(IP, Twips::toPixelsX(1000));
    // Holds the store's message number for each row. Row and number can differ, for instance once
    // an earlier message has been deleted, so a row must not be passed to the store directly.
    m_list->setColumnHidden(Num, true); // narrower than one twip
    m_list->headerItem()->setTextAlignment(Num, Qt::AlignCenter);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    connect(m_list, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        // indexOfTopLevelItem counts from 0 and the counter from 1. Play reads this text back as a
        // row, so it must stay a plain number.
        m_messageNumber->setText(QString::number(m_list->indexOfTopLevelItem(item) + 1));
    });
    grid->addWidget(m_list, 0, 0, 1, 8);
    m_emptyNote =
        new QLabel(QStringLiteral("No messages. Callers can leave one while this window is open."), central);
    m_emptyNote->setObjectName(QStringLiteral("EmptyNote"));
    m_emptyNote->setAlignment(Qt::AlignCenter);
    m_emptyNote->setWordWrap(true);
    m_emptyNote->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Same cell and span as the list, and added after it, so the note is drawn over the list.
    // LoadMessageList shows or hides it.
    grid->addWidget(m_emptyNote, 0, 0, 1, 8);
    grid->setRowStretch(0, 1);

    m_messageNumber = new QLabel(QStringLiteral("1"), central);
    m_messageNumber->setObjectName(QStringLiteral("NoMSGs"));
    m_messageNumber->setAccessibleName(QStringLiteral("Message number"));
    m_messageNumber->setAlignment(Qt::AlignCenter);
    m_messageNumber->setAutoFillBackground(true);
    m_messageNumber->setStyleSheet(QStringLiteral("QLabel { color: yellow; background: black; }"));
    m_messageNumber->setMinimumWidth(Twips::toPixelsX(600));
    grid->addWidget(m_messageNumber, 1, 0);

    // The tip doubles as the accessible name, since a button with just a picture has no text for a
    // screen reader to speak.
    auto pictureButton = [this, central](const char* name, QStyle::StandardPixmap picture, const char* tip) {
        auto* b = new QToolButton(central);
        b->setObjectName(QLatin1String(name));
        b->setIcon(style()->standardIcon(picture));
        b->setToolTip(QLatin1String(tip));
        b->setAccessibleName(QLatin1String(tip));
        b->setAutoRaise(true);
        return b;
    };
    m_previous = pictureButton("RewindMSG", QStyle::SP_MediaSkipBackward, "Previous message");
    m_play = pictureButton("PlayMSG", QStyle::SP_MediaPlay, "Play");
    m_stop = pictureButton("StopMSG", QStyle::SP_MediaStop, "Stop");
    m_next = pictureButton("NextMSG", QStyle::SP_MediaSkipForward, "Next message");
    m_continuous = pictureButton("ContinuousMSG", QStyle::SP_BrowserReload, "Continuous play");
    // Starts at 1 because the counter takes column 0; the five buttons end in column 5.
    int column = 1;
    for (QToolButton* b : {m_previous, m_play, m_stop, m_next, m_continuous})
        grid->addWidget(b, 1, column++);
    // Each shows the loop's state afterwards: pressed while nothing plays, a button stays flat.
    connect(m_previous, &QToolButton::clicked, this, [this] {
        m_loop.previous();
        updateButtons();
    });
    connect(m_next, &QToolButton::clicked, this, [this] {
        m_loop.next();
        updateButtons();
    });
    connect(m_stop, &QToolButton::clicked, this, [this] {
        m_loop.stop();
        updateButtons();
    });
    // Play redraws the buttons itself, before and after the loop runs, so unlike its neighbours it
    // is connected directly.
    connect(m_play, &QToolButton::clicked, this, &AnsweringMachineWindow::Play);
    connect(m_continuous, &QToolButton::clicked, this, [this] {
        m_loop.setContinuous(!m_loop.continuous());
        updateButtons();
    });

    m_ownMessage =
        new QPushButton(ImageList1(Pictures::PlayPicture), QStringLiteral("&Own Message"), central);
    m_ownMessage->setObjectName(QStringLiteral("Sound"));
    connect(m_ownMessage, &QPushButton::clicked, this, [this] {
        // An unset hook makes the button do nothing instead of throwing.
        if (m_hooks.playOwnMessage)
            m_hooks.playOwnMessage();
    });
    m_delete = new QPushButton(QStringLiteral("&Delete"), central);
    m_delete->setObjectName(QStringLiteral("Delete"));
    connect(m_delete, &QPushButton::clicked, this, &AnsweringMachineWindow::Delete);
    m_export = new QPushButton(QStringLiteral("E&xport..."), central);
    m_export->setObjectName(QStringLiteral("Export"));
    connect(m_export, &QPushButton::clicked, this, &AnsweringMachineWindow::Export);
    grid->addWidget(m_ownMessage, 1, 6);
    auto* right = new QHBoxLayout;
    right->addWidget(m_delete);
    right->addWidget(m_export);
    grid->addLayout(right, 1, 7);

    m_messageCount = new QLineEdit(QStringLiteral("0"), central);
    m_messageCount->setObjectName(QStringLiteral("NumMessages"));
    // Never shown in the layout; it holds the store's count as text for messageCountBox.
    m_messageCount->hide();
    setCentralWidget(central);

    m_statusBar = new QStatusBar(this);
    m_statusBar->setObjectName(QStringLiteral("StatusBar1"));
    m_panel1 = new QLabel(QStringLiteral("Idle"), m_statusBar);
    m_statusBar->addWidget(m_panel1, 1);
    setStatusBar(m_statusBar);
    setMinimumSize(sizeHint());
    // expandedTo takes the larger value in each direction. A design size of 520 by 300 against a
    // hint of 600 by 250 gives 600 by 300.
    resize(Twips::toPixels(7800, 4500).expandedTo(sizeHint()));
    updateButtons();
}

// Throws the rows away and reads them again, which resets the selection to row 1 and the counter
// with it. A caller that wants to keep the selection must save it first, as Add_Entry does.
void AnsweringMachineWindow::LoadMessageList()
{
    m_list->clear();
    // Held for the whole method, so the rows and the count below come from one store even if the
    // settings file in use changes later.
    MessageStore store = m_store();
    const QList<MessageStore::Row> rows = store.LoadMessageList();
    for (const MessageStore::Row& row : rows) {
        auto* item = new QTreeWidgetItem(m_list);
        item->setIcon(Name, ImgIcons(Pictures::MessagePicture));
        item->setText(Name, row.entry.Name);
        item->setText(DT, row.entry.DateTime);
        item->setText(Email, row.entry.Email);
        item->setText(Address, row.entry.Address);
        item->setText(IP, row.entry.IP);
        item->setText(Num, QString::number(row.number));
        item->setTextAlignment(Num, Qt::AlignCenter);
    }
    m_messageCount->setText(QString::number(store.NumMessages()));
    m_emptyNote->setVisible(rows.isEmpty());
    // The counter shows the row the list selects; with no messages, none.
    m_messageNumber->setText(rows.isEmpty() ? QStringLiteral("0") : QStringLiteral("1"));
    // An empty list has no row 1, so nothing is selected and selectedRow gives 0.
    if (!rows.isEmpty())
        selectRow(1);
    fitColumns();
}

void AnsweringMachineWindow::fitColumns()
{
    // Each column as wide as its heading and its longest text, but never narrower than its
    // design width; the window grows to show them all, as far as the screen allows.
    const int design[] = {Twips::toPixelsX(1200), Twips::toPixelsX(1600), 0, 0, Twips::toPixelsX(1000)};
    int total = 0;
    for (int c = Name; c < Num; ++c) {
        m_list->resizeColumnToContents(c);
        // A date column that needs 90 pixels with a design width of 107 gets 107; one that needs
        // 140 gets 140.
        m_list->setColumnWidth(c, std::max(m_list->columnWidth(c), design[c]));
        total += m_list->columnWidth(c);
    }
    // The part of the window's width the columns cannot use. It is measured instead of assumed, so
    // it follows the style and any scroll bar.
    const int extra = width() - m_list->viewport()->width();
    int wanted = total + extra + 4;
    if (const QScreen* s = screen())
        wanted = std::min(wanted, s->availableGeometry().width());
    if (wanted > width())
        resize(wanted, height());
}

// Also serves when a message has gone, as it shows the store as it stands. With nothing selected
// before, the reload's choice of row 1 is kept.
void AnsweringMachineWindow::Add_Entry(int)
{
    // The store wrote the entry; the list shows the store as it now is.
    const int selected = selectedRow();
    LoadMessageList();
    if (selected)
        selectRow(selected);
}

// The step from what the user sees to what the store knows. An item's text is converted back to a
// number; no item gives 0.
int AnsweringMachineWindow::numberOfRow(int row) const
{
    const QTreeWidgetItem* item = m_list->topLevelItem(row - 1);
    return item ? item->text(Num).toInt() : 0;
}

// Single selection mode means the list holds at most one item, so taking the first is enough.
int AnsweringMachineWindow::selectedRow() const
{
    const QList<QTreeWidgetItem*> selected = m_list->selectedItems();
    return selected.isEmpty() ? 0 : m_list->indexOfTopLevelItem(selected.first()) + 1;
}

void AnsweringMachineWindow::selectRow(int row)
{
    // A row outside the list gives a null item and changes nothing: row 0 becomes index -1, which
    // has no item.
    if (QTreeWidgetItem* item = m_list->topLevelItem(row - 1)) {
        m_list->setCurrentItem(item);
        item->setSelected(true);
    }
}

void AnsweringMachineWindow::setStatusText(const QString& text)
{
    m_panel1->setText(text);
}

QString AnsweringMachineWindow::statusText() const
{
    return m_panel1->text();
}

// Asks for a fresh store each time, so a path given to the loop late in a long playback follows
// the settings of that moment.
QString AnsweringMachineWindow::pathOfRow(int row) const
{
    return m_store().filePath(numberOfRow(row));
}

void AnsweringMachineWindow::showPressed(QToolButton* button, bool pressed)
{
    // Pressed: a single border; otherwise flat.
    button->setAutoRaise(!pressed);
    button->setDown(pressed);
}

// The single place where state becomes looks. Setting buttons directly elsewhere would be undone
// by the next call.
void AnsweringMachineWindow::updateButtons()
{
    showPressed(m_play, m_playPressed);
    showPressed(m_stop, m_loop.stopRequested());
    showPressed(m_previous, m_loop.previousPressed());
    showPressed(m_next, m_loop.nextPressed());
    showPressed(m_continuous, m_loop.continuous());
}

void AnsweringMachineWindow::Play()
{
    // The loop can be running while events are still handled, so a second press can arrive inside
    // the first call.
    if (m_loop.running())
        return;
    // Set and drawn before the loop starts, since play returns only when it has ended.
    m_playPressed = true;
    updateButtons();
    const int row = selectedRow();
    if (!row) {
        m_dialogs.messageBox(QStringLiteral("Select a Message to Play"), QStringLiteral("Velnaro"),
                             Dialogs::Icon::None, Dialogs::Buttons::Ok, this);
    } else {
        // Watches for the window's deletion during play. After that not even m_playPressed may be
        // written, hence the early return.
        QPointer<AnsweringMachineWindow> alive(this);
        m_loop.play(row, m_list->topLevelItemCount(), [this](int n) { return pathOfRow(n); });
        if (!alive)
            return;
    }
    // Reached with or without a selected row, so the button is released after the message box too.
    m_playPressed = false;
    updateButtons();
    m_list->setFocus();
    // Undoes the loop's moves through the list: with the counter at 2 and the loop ending on row
    // 5, row 2 is selected again.
    selectRow(m_messageNumber->text().toInt());
}

void AnsweringMachineWindow::Delete()
{
    const int row = selectedRow();
    if (!row) {
        m_dialogs.messageBox(QStringLiteral("Select a Message to Delete"), QStringLiteral("Velnaro"),
                             Dialogs::Icon::None, Dialogs::Buttons::Ok, this);
        return;
    }
    const QTreeWidgetItem* item = m_list->topLevelItem(row - 1);
    // Read before the reload below, which deletes the items.
    const QString who = item->text(Name).isEmpty() ? item->text(IP) : item->text(Name);
    const auto answer = m_dialogs.messageBox(
        QStringLiteral("Delete the message from %1 (%2)? It cannot be brought back.")
            .arg(who, item->text(DT)),
        QStringLiteral("Delete Message"), Dialogs::Icon::Question, Dialogs::Buttons::YesNo, this);
    // Any answer but Yes leaves the store and the list untouched.
    if (answer != Dialogs::Yes)
        return;
    // The number must be looked up while the row is still in the list; after the reload the same
    // row may stand for another message.
    m_store().Delete(numberOfRow(row));
    LoadMessageList();
    if (m_hooks.storeChanged)
        m_hooks.storeChanged();
}

void AnsweringMachineWindow::Export()
{
    const int row = selectedRow();
    if (!row) {
        m_dialogs.messageBox(QStringLiteral("Select a Message to Export"), QStringLiteral("Velnaro"),
                             Dialogs::Icon::None, Dialogs::Buttons::Ok, this);
        return;
    }
    const QString target = m_dialogs.saveFile(QStringLiteral("Export Message"),
                                              QStringLiteral("Message%1.wav").arg(numberOfRow(row)),
                                              QStringLiteral("Wave files (*.wav)"), this);
    if (target.isEmpty())
        return;
    // Filled by the export when it fails and shown as it is.
    QString error;
    if (!MessageExport::toWav(pathOfRow(row), target, &error))
        m_dialogs.messageBox(error, QStringLiteral("Warning"), Dialogs::Icon::Warning, Dialogs::Buttons::Ok,
                             this);
}

void AnsweringMachineWindow::closeEvent(QCloseEvent* event)
{
    // A running loop ends after its current buffer pair.
    if (m_loop.running())
        m_loop.stop();
    event->accept();
    // Called after the close is accepted, and whether or not a loop was running.
    if (m_hooks.closed)
        m_hooks.closed();
}
