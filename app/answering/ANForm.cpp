// SPDX-License-Identifier: GPL-3.0-or-later
#include "ANForm.h"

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
// Shows the stored messages in a list window with buttons to play, delete and export them. The
// list is a copy of the store: LoadMessageList rebuilds it from a freshly fetched store, and each
// row keeps its message number in the hidden Num column. Rows count from 1, with 0 for no row, and
// numberOfRow turns a row into the number the store works with. Playing is handed to a loop whose
// signals move the selection and redraw the buttons. Play allows for the window being destroyed
// before the loop returns.
enum Column { Name, DT, Email, Address, IP, Num, ColumnCount };
}

// Keeps references to the loop and the dialogs, so both must outlive the window. The controls are
// built before the list is loaded, because loading writes into the labels and the tree.
ANForm::ANForm(StoreOf store, PlayLoop& loop, Dialogs& dialogs, Hooks hooks, QWidget* parent)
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

    // With this as the context object, Qt drops the connection when the window dies, so the loop
    // can go on without calling into a dead window. The selection follows the loop, while the
    // counter NoMSGs stays as it was.
    connect(&m_loop, &PlayLoop::rowSelected, this, [this](int n) {
        ListView1->setFocus();
        selectRow(n);
    });
    connect(&m_loop, &PlayLoop::buttonsChanged, this, &ANForm::updateButtons);
    connect(&m_loop, &PlayLoop::fileError, this, [this](const QString&) {
        m_dialogs.messageBox(QStringLiteral("Error in playing message file"), QStringLiteral("Velnaro"),
                             Dialogs::Icon::None, Dialogs::Buttons::Ok, this);
    });

    // Window load: the list, then the window centred.
    LoadMessageList();
    // Centred after loading, because fitColumns may have widened the window. The top left corner
    // is the screen's centre less half the size: with the centre at (959, 539), a window of 800 by
    // 400 goes to (559, 339).
    if (QScreen* s = screen())
        move(s->availableGeometry().center() - QPoint(width() / 2, height() / 2));
}

ANForm::~ANForm() = default;

void ANForm::buildToolbar()
{
    // The hook is tested when the button is pressed, since calling an empty std::function throws.
    FormSetup::addHelpCloseToolbar(*this, [this] {
        if (m_hooks.showHelpTopic)
            m_hooks.showHelpTopic(QStringLiteral("Answering Machine"));
    });
}

void ANForm::buildControls()
{
    auto* central = new QWidget(this);
    auto* grid = new QGridLayout(central);

    ListView1 = new QTreeWidget(central);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setAccessibleName(QStringLiteral("Messages"));
    ListView1->setRootIsDecorated(false);
    ListView1->setColumnCount(ColumnCount);
    ListView1->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Date/Time"), QStringLiteral("E-Mail"),
                                QStringLiteral("Address"), QStringLiteral("IP"), QStringLiteral("Num")});
    ListView1->setColumnWidth(Name, Twips::toPixelsX(1200));
    ListView1->setColumnWidth(DT, Twips::toPixelsX(1600));
    ListView1->setColumnWidth(IP, Twips::toPixelsX(1000));
    // The column is hidden but still filled: numberOfRow reads the message number back from it.
    ListView1->setColumnHidden(Num, true); // narrower than one twip
    ListView1->headerItem()->setTextAlignment(Num, Qt::AlignCenter);
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    // A click sets the counter to the 1-based row, so the first item, index 0, shows as 1.
    // Selecting a row from code does not come through here.
    connect(ListView1, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        NoMSGs->setText(QString::number(ListView1->indexOfTopLevelItem(item) + 1));
    });
    grid->addWidget(ListView1, 0, 0, 1, 8);
    EmptyNote =
        new QLabel(QStringLiteral("No messages. Callers can leave one while this window is open."), central);
    EmptyNote->setObjectName(QStringLiteral("EmptyNote"));
    EmptyNote->setAlignment(Qt::AlignCenter);
    EmptyNote->setWordWrap(true);
    // The note lies in the same grid cell as the list, so mouse events must pass through it to
    // reach the list below.
    EmptyNote->setAttribute(Qt::WA_TransparentForMouseEvents);
    grid->addWidget(EmptyNote, 0, 0, 1, 8);
    grid->setRowStretch(0, 1);

    NoMSGs = new QLabel(QStringLiteral("1"), central);
    NoMSGs->setObjectName(QStringLiteral("NoMSGs"));
    NoMSGs->setAccessibleName(QStringLiteral("Message number"));
    NoMSGs->setAlignment(Qt::AlignCenter);
    NoMSGs->setAutoFillBackground(true);
    NoMSGs->setStyleSheet(QStringLiteral("QLabel { color: yellow; background: black; }"));
    NoMSGs->setMinimumWidth(Twips::toPixelsX(600));
    grid->addWidget(NoMSGs, 1, 0);

    auto pictureButton = [this, central](const char* name, QStyle::StandardPixmap picture, const char* tip) {
        auto* b = new QToolButton(central);
        b->setObjectName(QLatin1String(name));
        b->setIcon(style()->standardIcon(picture));
        b->setToolTip(QLatin1String(tip));
        b->setAccessibleName(QLatin1String(tip));
        b->setAutoRaise(true);
        return b;
    };
    RewindMSG = pictureButton("RewindMSG", QStyle::SP_MediaSkipBackward, "Previous message");
    PlayMSG = pictureButton("PlayMSG", QStyle::SP_MediaPlay, "Play");
    StopMSG = pictureButton("StopMSG", QStyle::SP_MediaStop, "Stop");
    NextMSG = pictureButton("NextMSG", QStyle::SP_MediaSkipForward, "Next message");
    ContinuousMSG = pictureButton("ContinuousMSG", QStyle::SP_BrowserReload, "Continuous play");
    // Row 1 of the grid is filled from the left: the counter in column 0, these five buttons in 1
    // to 5, Sound in 6 and the Delete and Export pair in 7. That makes the eight columns the list
    // spans.
    int column = 1;
    for (QToolButton* b : {RewindMSG, PlayMSG, StopMSG, NextMSG, ContinuousMSG})
        grid->addWidget(b, 1, column++);
    // Each shows the loop's state afterwards: pressed while nothing plays, a button stays flat.
    connect(RewindMSG, &QToolButton::clicked, this, [this] {
        m_loop.previous();
        updateButtons();
    });
    connect(NextMSG, &QToolButton::clicked, this, [this] {
        m_loop.next();
        updateButtons();
    });
    connect(StopMSG, &QToolButton::clicked, this, [this] {
        m_loop.stop();
        updateButtons();
    });
    connect(PlayMSG, &QToolButton::clicked, this, &ANForm::Play);
    // A toggle: the new state is stored in the loop and read back by updateButtons, so the window
    // keeps no copy that could differ.
    connect(ContinuousMSG, &QToolButton::clicked, this, [this] {
        m_loop.setContinuous(!m_loop.continuous());
        updateButtons();
    });

    Sound = new QPushButton(ImageList1(Pictures::PlayPicture), QStringLiteral("&Own Message"), central);
    Sound->setObjectName(QStringLiteral("Sound"));
    connect(Sound, &QPushButton::clicked, this, [this] {
        if (m_hooks.playOwnMessage)
            m_hooks.playOwnMessage();
    });
    DeleteButton = new QPushButton(QStringLiteral("&Delete"), central);
    DeleteButton->setObjectName(QStringLiteral("Delete"));
    connect(DeleteButton, &QPushButton::clicked, this, &ANForm::Delete);
    ExportButton = new QPushButton(QStringLiteral("E&xport..."), central);
    ExportButton->setObjectName(QStringLiteral("Export"));
    connect(ExportButton, &QPushButton::clicked, this, &ANForm::Export);
    grid->addWidget(Sound, 1, 6);
    auto* right = new QHBoxLayout;
    right->addWidget(DeleteButton);
    right->addWidget(ExportButton);
    grid->addLayout(right, 1, 7);

    NumMessages = new QLineEdit(QStringLiteral("0"), central);
    NumMessages->setObjectName(QStringLiteral("NumMessages"));
    NumMessages->hide();
    setCentralWidget(central);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    m_panel1 = new QLabel(QStringLiteral("Idle"), StatusBar1);
    StatusBar1->addWidget(m_panel1, 1);
    setStatusBar(StatusBar1);
    // The size hint is known only once the controls are in the layout. The design size gives way
    // to it where the hint is larger, so no control starts out cut off.
    setMinimumSize(sizeHint());
    resize(Twips::toPixels(7800, 4500).expandedTo(sizeHint()));
    // Needs all five tool buttons to exist, as it sets the look of each.
    updateButtons();
}

// Rebuilds the list from nothing. Clearing deletes the items, so an item pointer taken before this
// call must not be used after it.
void ANForm::LoadMessageList()
{
    ListView1->clear();
    // One store object serves the rows and the count, so both come from the same fetch.
    MessageStore store = m_store();
    const QList<MessageStore::Row> rows = store.LoadMessageList();
    for (const MessageStore::Row& row : rows) {
        // Giving the tree as parent appends the item and hands it to the tree, so the list keeps
        // the order in which the store returned its rows.
        auto* item = new QTreeWidgetItem(ListView1);
        item->setIcon(Name, ImgIcons(Pictures::MessagePicture));
        item->setText(Name, row.entry.Name);
        item->setText(DT, row.entry.DateTime);
        item->setText(Email, row.entry.Email);
        item->setText(Address, row.entry.Address);
        item->setText(IP, row.entry.IP);
        item->setText(Num, QString::number(row.number));
        item->setTextAlignment(Num, Qt::AlignCenter);
    }
    NumMessages->setText(QString::number(store.NumMessages()));
    EmptyNote->setVisible(rows.isEmpty());
    // The counter shows the row the list selects; with no messages, none.
    NoMSGs->setText(rows.isEmpty() ? QStringLiteral("0") : QStringLiteral("1"));
    if (!rows.isEmpty())
        selectRow(1);
    // Comes last because the widths depend on the texts just filled in.
    fitColumns();
}

void ANForm::fitColumns()
{
    // Each column as wide as its heading and its longest text, but never narrower than its
    // design width; the window grows to show them all, as far as the screen allows.
    const int design[] = {Twips::toPixelsX(1200), Twips::toPixelsX(1600), 0, 0, Twips::toPixelsX(1000)};
    int total = 0;
    for (int c = Name; c < Num; ++c) {
        ListView1->resizeColumnToContents(c);
        ListView1->setColumnWidth(c, std::max(ListView1->columnWidth(c), design[c]));
        total += ListView1->columnWidth(c);
    }
    // What the window needs beside the list's viewport, such as margins and frames. With a width
    // of 520 and a viewport of 490 it is 30; columns totalling 600 then ask for 600 + 30 + 4 =
    // 634.
    const int extra = width() - ListView1->viewport()->width();
    int wanted = total + extra + 4;
    if (const QScreen* s = screen())
        wanted = std::min(wanted, s->availableGeometry().width());
    // The window only ever grows here, so a size the user has enlarged is kept when the list is
    // loaded again.
    if (wanted > width())
        resize(wanted, height());
}

// Reloads instead of adding one row, so the number passed in is not needed. The selection is put
// back by row, not by message; if that row no longer exists, row 1 stays selected from the reload.
void ANForm::Add_Entry(int)
{
    // The store wrote the entry; the list shows the store as it now is.
    const int selected = selectedRow();
    LoadMessageList();
    if (selected)
        selectRow(selected);
}

int ANForm::numberOfRow(int row) const
{
    // Row 0 and rows past the end give a null item, which becomes message number 0.
    const QTreeWidgetItem* item = ListView1->topLevelItem(row - 1);
    return item ? item->text(Num).toInt() : 0;
}

int ANForm::selectedRow() const
{
    const QList<QTreeWidgetItem*> selected = ListView1->selectedItems();
    return selected.isEmpty() ? 0 : ListView1->indexOfTopLevelItem(selected.first()) + 1;
}

// Ignores a row outside the list, so callers may pass 0 or a row that has since gone. It leaves
// the counter alone, which Play relies on at its end.
void ANForm::selectRow(int row)
{
    if (QTreeWidgetItem* item = ListView1->topLevelItem(row - 1)) {
        ListView1->setCurrentItem(item);
        item->setSelected(true);
    }
}

void ANForm::setStatusText(const QString& text)
{
    m_panel1->setText(text);
}

QString ANForm::statusText() const
{
    return m_panel1->text();
}

QString ANForm::pathOfRow(int row) const
{
    return m_store().filePath(numberOfRow(row));
}

void ANForm::showPressed(QToolButton* button, bool pressed)
{
    // Pressed: a single border; otherwise flat.
    button->setAutoRaise(!pressed);
    button->setDown(pressed);
}

// Play is drawn from the window's own flag and the other four from the loop. Call it after each
// change to either, as nothing else redraws them.
void ANForm::updateButtons()
{
    showPressed(PlayMSG, m_playPressed);
    showPressed(StopMSG, m_loop.stopRequested());
    showPressed(RewindMSG, m_loop.previousPressed());
    showPressed(NextMSG, m_loop.nextPressed());
    showPressed(ContinuousMSG, m_loop.continuous());
}

void ANForm::Play()
{
    // Returns before touching the flag, so a second press during playback leaves the first call's
    // pressed look in place.
    if (m_loop.running())
        return;
    m_playPressed = true;
    updateButtons();
    const int row = selectedRow();
    if (!row) {
        m_dialogs.messageBox(QStringLiteral("Select a Message to Play"), QStringLiteral("Velnaro"),
                             Dialogs::Icon::None, Dialogs::Buttons::Ok, this);
    } else {
        // The window may be destroyed while the loop plays. The guarded pointer then turns null,
        // and returning at once avoids touching members of a deleted object.
        QPointer<ANForm> alive(this);
        // The row count is fixed at the start, but each path is looked up when the loop asks for
        // it, through the list and a fresh store.
        m_loop.play(row, ListView1->topLevelItemCount(), [this](int n) { return pathOfRow(n); });
        if (!alive)
            return;
    }
    m_playPressed = false;
    updateButtons();
    ListView1->setFocus();
    // The loop may have moved the selection. The counter is written by a click or a reload, so the
    // selection goes back to the row it names.
    selectRow(NoMSGs->text().toInt());
}

void ANForm::Delete()
{
    const int row = selectedRow();
    if (!row) {
        m_dialogs.messageBox(QStringLiteral("Select a Message to Delete"), QStringLiteral("Velnaro"),
                             Dialogs::Icon::None, Dialogs::Buttons::Ok, this);
        return;
    }
    const QTreeWidgetItem* item = ListView1->topLevelItem(row - 1);
    // A caller without a name is shown by IP, so the question still says whose message it is. Both
    // values go into one arg() call, so a "%2" inside a name is not taken for a place marker.
    const QString who = item->text(Name).isEmpty() ? item->text(IP) : item->text(Name);
    const auto answer = m_dialogs.messageBox(
        QStringLiteral("Delete the message from %1 (%2)? It cannot be brought back.")
            .arg(who, item->text(DT)),
        QStringLiteral("Delete Message"), Dialogs::Icon::Question, Dialogs::Buttons::YesNo, this);
    if (answer != Dialogs::Yes)
        return;
    m_store().Delete(numberOfRow(row));
    // The reload comes before the hook, so whoever is told of the change finds the list already in
    // step with the store.
    LoadMessageList();
    if (m_hooks.storeChanged)
        m_hooks.storeChanged();
}

void ANForm::Export()
{
    const int row = selectedRow();
    if (!row) {
        m_dialogs.messageBox(QStringLiteral("Select a Message to Export"), QStringLiteral("Velnaro"),
                             Dialogs::Icon::None, Dialogs::Buttons::Ok, this);
        return;
    }
    // The suggested name uses the message number, not the row: message 7 in row 2 is offered as
    // Message7.wav. An empty answer ends the export without a message.
    const QString target = m_dialogs.saveFile(QStringLiteral("Export Message"),
                                              QStringLiteral("Message%1.wav").arg(numberOfRow(row)),
                                              QStringLiteral("Wave files (*.wav)"), this);
    if (target.isEmpty())
        return;
    QString error;
    if (!MessageExport::toWav(pathOfRow(row), target, &error))
        m_dialogs.messageBox(error, QStringLiteral("Warning"), Dialogs::Icon::Warning, Dialogs::Buttons::Ok,
                             this);
}

void ANForm::closeEvent(QCloseEvent* event)
{
    // A running loop ends after its current buffer pair.
    if (m_loop.running())
        m_loop.stop();
    // The close is accepted without waiting for the loop; Play finishes its own clean-up when the
    // loop returns. The hook is told last.
    event->accept();
    if (m_hooks.closed)
        m_hooks.closed();
}
