// SPDX-License-Identifier: GPL-3.0-or-later
#include "HelpViewer.h"

#include "FormSetup.h"
#include "PictureLists.h"
#include "Twips.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QScreen>
#include <QSplitter>
#include <QTabWidget>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <QWhatsThis>

// Shows the help file in one shared window, with contents and index tabs beside the topic text.
// request() first sees to it that the file is loaded, then carries out the command; a topic opened
// in the window goes through showTopic(), which fills the text pane, and present() brings the
// window up. Topics are passed around as positions in m_file.topics(), and the contents rows carry
// these positions as item data. A popup shows its topic outside the window and does not bring it
// up.
HelpViewer& HelpViewer::instance()
{
    // Top-level and parentless until a modal dialog asks for help; it then becomes that
    // dialog's child window and goes with it, so the next request makes a new one.
    static QPointer<HelpViewer> viewer;
    if (!viewer)
        viewer = new HelpViewer;
    return *viewer;
}

HelpViewer::HelpViewer(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("HelpViewer"));
    setWindowTitle(QStringLiteral("Velnaro Help"));
    setWindowIcon(ImageList1(Pictures::HelpPicture));

    // The widgets are made without parents; the tabs, layouts and splitter take them over as they
    // are added.
    m_tabs = new QTabWidget;
    m_contents = new QListWidget;
    m_contents->setObjectName(QStringLiteral("HelpContents"));
    m_tabs->addTab(m_contents, QStringLiteral("&Contents"));

    auto* indexPage = new QWidget;
    auto* indexLayout = new QVBoxLayout(indexPage);
    auto* label = new QLabel(QStringLiteral("&Type the first letters of the word you are looking for:"));
    label->setWordWrap(true);
    m_search = new QLineEdit;
    m_search->setObjectName(QStringLiteral("HelpSearch"));
    m_search->setClearButtonEnabled(true);
    label->setBuddy(m_search);
    m_index = new QListWidget;
    m_index->setObjectName(QStringLiteral("HelpIndex"));
    indexLayout->addWidget(label);
    indexLayout->addWidget(m_search);
    indexLayout->addWidget(m_index);
    m_tabs->addTab(indexPage, QStringLiteral("&Index"));

    m_text = new QTextBrowser;
    m_text->setObjectName(QStringLiteral("HelpText"));
    // Keeps the browser from following a link itself and replacing the topic.
    m_text->setOpenLinks(false);
    m_contents->setAccessibleName(QStringLiteral("Help topics"));
    m_contents->setAccessibleDescription(
        QStringLiteral("The topics of the help file; choose one to read it"));
    m_index->setAccessibleName(QStringLiteral("Help index"));
    m_index->setAccessibleDescription(QStringLiteral("Keywords that match the letters typed"));
    m_search->setAccessibleName(QStringLiteral("Look for"));
    m_search->setAccessibleDescription(QStringLiteral("The first letters of the word you are looking for"));
    m_text->setAccessibleName(QStringLiteral("Help topic"));
    m_text->setAccessibleDescription(QStringLiteral("The text of the chosen topic"));
    FormSetup::closeOnEscape(*this);

    auto* splitter = new QSplitter;
    splitter->addWidget(m_tabs);
    splitter->addWidget(m_text);
    splitter->setStretchFactor(1, 1);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(splitter);
    splitter->setSizes({Twips::toPixelsX(3200), Twips::toPixelsX(6400)});
    resize(Twips::toPixels(9600, 6400));

    connect(m_contents, &QListWidget::currentRowChanged, this, [this](int row) {
        // The row is -1 when the list is emptied. Row and topic numbers part once a popup-only
        // topic is skipped: if topic 1 is one, row 1 holds topic 2.
        if (row >= 0)
            showTopic(m_contents->item(row)->data(Qt::UserRole).toInt());
    });
    connect(m_search, &QLineEdit::textChanged, this, &HelpViewer::fillIndex);
    connect(m_search, &QLineEdit::returnPressed, this, [this] {
        if (m_index->count() > 0)
            openIndexEntry(m_index->item(0)->text());
    });
    connect(m_index, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { openIndexEntry(item->text()); });
    // A single click opens an entry too; where a click also activates, both signals come and the
    // same topic is set twice.
    connect(m_index, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { openIndexEntry(item->text()); });
}

bool HelpViewer::loadFile(const QString& fileName)
{
    // A loaded file is kept for later requests, but one that came back empty is tried again each
    // time.
    if (fileName.compare(m_fileName, Qt::CaseInsensitive) == 0 && !m_file.isEmpty())
        return true;
    m_file = HelpFile::load(fileName);
    m_fileName = fileName;
    m_contents->clear();
    for (int i = 0; i < m_file.topics().size(); ++i) {
        const HelpTopic& t = m_file.topics()[i];
        if (t.popupOnly)
            continue;
        auto* item = new QListWidgetItem(t.title, m_contents);
        item->setData(Qt::UserRole, i);
    }
    // The search text has not changed, so no signal would refill the index from the new file.
    fillIndex(m_search->text());
    if (m_file.isEmpty())
        m_text->setPlainText(QStringLiteral("The help file %1 could not be found.").arg(fileName));
    return !m_file.isEmpty();
}

bool HelpViewer::request(const QString& fileName, int command, const QString& keyword, int context,
                         QWidget* near)
{
    // Contents and search open the window even when loading failed, so the message from loadFile()
    // is seen. The other commands find no topic in an empty file and so return false by
    // themselves.
    const bool loaded = loadFile(fileName);
    switch (command) {
    case HelpContents:
        showContents();
        return loaded;
    case HelpPartialKey:
        showSearch(keyword);
        return loaded;
    case HelpKey:
        return showKeyword(keyword);
    case HelpContext:
        return showContext(context);
    case HelpContextPopup:
        return popup(context, near);
    default:
        return false;
    }
}

void HelpViewer::showContents()
{
    m_tabs->setCurrentIndex(0);
    if (m_contents->count() > 0) {
        // Selecting the row that is already current emits no signal, so the topic is shown
        // directly; the text pane may hold a popup-only topic, which has no row.
        if (m_contents->currentRow() == 0)
            showTopic(m_contents->item(0)->data(Qt::UserRole).toInt());
        else
            m_contents->setCurrentRow(0);
    }
    present();
}

void HelpViewer::showSearch(const QString& keyword)
{
    m_tabs->setCurrentIndex(1);
    m_search->setText(keyword);
    // setText() signals only a changed text, so a repeated keyword needs the index filled here.
    fillIndex(keyword);
    present();
    // Focus comes after present(), which may change the parent and show the window anew.
    m_search->setFocus();
}

bool HelpViewer::showKeyword(const QString& keyword)
{
    const int topic = m_file.topicForKeyword(keyword);
    if (topic < 0) {
        // As a help viewer does with a keyword it does not know: open the search on it.
        showSearch(keyword);
        return false;
    }
    showTopic(topic);
    present();
    return true;
}

// Unlike showKeyword(), an unknown number opens nothing and leaves the window as it was.
bool HelpViewer::showContext(int context)
{
    const int topic = m_file.topicForContext(context);
    if (topic < 0)
        return false;
    showTopic(topic);
    present();
    return true;
}

bool HelpViewer::popup(int context, QWidget* near)
{
    const int topic = m_file.topicForContext(context);
    if (topic < 0)
        return false;
    const HelpTopic& t = m_file.topics()[topic];
    m_lastPopupContext = context;
    m_lastPopupText = HelpFile::toPlainText(t);
    const QPoint at = near ? near->mapToGlobal(near->rect().center()) : QCursor::pos();
    QWhatsThis::showText(at, HelpFile::toHtml(t), near);
    return true;
}

bool HelpViewer::indexShown() const
{
    // Tab 1 is the index, by the order of the addTab() calls in the constructor.
    return isVisible() && m_tabs->currentIndex() == 1;
}

QString HelpViewer::indexFilter() const
{
    return m_search->text();
}

void HelpViewer::showTopic(int index)
{
    if (index < 0 || index >= m_file.topics().size())
        return;
    const HelpTopic& t = m_file.topics()[index];
    m_currentTitle = t.title;
    m_text->setHtml(HelpFile::toHtml(t));
    // Marks the topic in the contents when it was reached another way; a popup-only topic has no
    // row, so the old mark stays.
    for (int row = 0; row < m_contents->count(); ++row) {
        if (m_contents->item(row)->data(Qt::UserRole).toInt() == index) {
            // Otherwise the row change would call showTopic() again through the constructor's
            // handler.
            const QSignalBlocker block(m_contents);
            m_contents->setCurrentRow(row);
        }
    }
}

void HelpViewer::fillIndex(const QString& filter)
{
    m_index->clear();
    const QString f = filter.trimmed();
    // A match anywhere in the keyword counts, so "call" keeps "Placing a call"; an empty filter
    // keeps them all.
    for (const QString& k : m_file.index())
        if (f.isEmpty() || k.startsWith(f, Qt::CaseInsensitive) || k.contains(f, Qt::CaseInsensitive))
            m_index->addItem(k);
}

void HelpViewer::openIndexEntry(const QString& keyword)
{
    const int topic = m_file.topicForKeyword(keyword);
    if (topic >= 0)
        showTopic(topic);
}

void HelpViewer::present()
{
    // Asked for from a modal dialog, the viewer must be that dialog's child window, or the
    // dialog's modality would keep it from taking input.
    QWidget* modal = QApplication::activeModalWidget();
    // A viewer already under this dialog stays there. Without a modal dialog it goes back to
    // having no parent, so it is no longer deleted along with the earlier one.
    if (modal && modal != this && parentWidget() != modal) {
        setParent(modal, Qt::Window);
        hide();
    } else if (!modal && parentWidget()) {
        setParent(nullptr, Qt::Window);
        hide();
    }
    if (!isVisible()) {
        // Only a hidden window is centred, so an open one stays where the user put it. On a 1920
        // by 1080 area starting at 0,0, an 800 by 600 window goes to 560,240.
        if (QScreen* s = QGuiApplication::primaryScreen())
            move(s->availableGeometry().center() - rect().center());
        show();
    }
    raise();
    activateWindow();
}
