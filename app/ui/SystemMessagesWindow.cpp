// SPDX-License-Identifier: GPL-3.0-or-later
#include "SystemMessagesWindow.h"

#include "BatchedLines.h"
#include "FormSetup.h"
#include "PictureLists.h"
#include "SystemMessages.h"
#include "Twips.h"

#include <QAction>
#include <QCloseEvent>
#include <QHeaderView>
#include <QMenuBar>
#include <QResizeEvent>
#include <QScreen>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// How long the view may lag behind the newest line.
constexpr int FollowDelayMs = 100;
} // namespace

SystemMessagesWindow::SystemMessagesWindow(SystemMessages& messages, QWidget* parent)
    : QWidget(parent, Qt::Window), m_messages(messages)
{
    setObjectName(QStringLiteral("BReport"));
    setWindowTitle(QStringLiteral("System Messages Window"));
    setWindowIcon(ImgIcons(Pictures::AppIcon));

    auto* menuBar = new QMenuBar(this);
    m_clear = menuBar->addAction(QStringLiteral("&Clear"));
    m_clear->setObjectName(QStringLiteral("Clear"));
    connect(m_clear, &QAction::triggered, this, &SystemMessagesWindow::Clear_Click);

    // A one-column table rather than a list view: its rows have one fixed height, so laying it
    // out never measures the lines.
    m_list = new QTableView;
    m_list->setObjectName(QStringLiteral("List1"));
    m_list->setAccessibleName(QStringLiteral("System Messages"));
    m_list->setAccessibleDescription(
        QStringLiteral("Every control message received, and the program's notes"));
    FormSetup::closeOnEscape(*this);
    m_lines = new BatchedLines(m_messages, FollowDelayMs, this);
    m_list->setModel(m_lines);
    m_list->horizontalHeader()->hide();
    m_list->horizontalHeader()->setStretchLastSection(true);
    m_list->verticalHeader()->hide();
    m_list->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_list->verticalHeader()->setDefaultSectionSize(m_list->fontMetrics().height() + 4);
    m_list->setShowGrid(false);
    m_list->setWordWrap(false);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setTextElideMode(Qt::ElideRight);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    // Lines can arrive with every pass of the event loop, one at a time. Laying the list out,
    // drawing it and making the newest line current cost far more than collecting a line, and
    // more the longer the list, so the view learns of new lines in batches and follows the
    // newest once per batch.
    connect(m_lines, &BatchedLines::settled, this, [this] {
        if (!isVisible())
            return;
        fitNewLines();
        showNewest();
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setMenuBar(menuBar);
    layout->addWidget(m_list);

    setGeometry(QRect(Twips::toPixelsPoint(480, 5295), Twips::toPixels(6000, 1575)));
}

void SystemMessagesWindow::Clear_Click()
{
    m_messages.clear();
}

void SystemMessagesWindow::showNewest()
{
    // The newest line becomes the current one, so the list scrolls to it, but stays unselected.
    m_lines->flush();
    const int rows = m_lines->rowCount();
    if (rows == 0)
        return;
    const QModelIndex last = m_lines->index(rows - 1);
    m_list->selectionModel()->setCurrentIndex(last, QItemSelectionModel::NoUpdate);
    m_list->selectionModel()->clearSelection();
    m_list->scrollTo(last);
}

void SystemMessagesWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    showNewest();
    // Once laid out, when the list's width is known.
    QTimer::singleShot(0, this, [this] {
        if (isVisible())
            fitNewLines();
    });
}

void SystemMessagesWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (event->spontaneous() && !m_fitting && isVisible())
        m_userSized = true;
}

void SystemMessagesWindow::fitNewLines()
{
    m_lines->flush();
    const int rows = m_lines->rowCount();
    if (rows < m_measuredRows)
        m_measuredRows = 0; // cleared meanwhile
    if (m_userSized || rows == m_measuredRows)
        return;
    // Only the newest few of a large batch are measured: a flood must not cost a pass over
    // every line, and the window need not fit lines long gone by.
    const int first = std::max(m_measuredRows, rows - 50);
    m_measuredRows = rows;
    int widest = 0;
    const QFontMetrics metrics = m_list->fontMetrics();
    for (int row = first; row < rows; ++row)
        widest = std::max(widest, metrics.horizontalAdvance(m_lines->index(row).data().toString()));
    const int needed = widest + 2 * m_list->frameWidth() + 12; // the cell's own margins
    const int shortBy = needed - m_list->viewport()->width();
    if (shortBy <= 0)
        return;
    int limit = width() + shortBy;
    if (const QScreen* s = screen())
        limit = std::min(limit, s->availableGeometry().right() - x());
    if (limit <= width())
        return;
    m_fitting = true;
    resize(limit, height());
    m_fitting = false;
}

void SystemMessagesWindow::closeEvent(QCloseEvent* event)
{
    // Unloading the window drops its lines; the next line logged starts a fresh, hidden list.
    m_messages.clear();
    event->accept();
    deleteLater();
}
