// SPDX-License-Identifier: GPL-3.0-or-later
#include "BReport.h"

#include "FormSetup.h"
#include "PictureLists.h"
#include "SystemMessages.h"
#include "Twips.h"

#include <QAction>
#include <QCloseEvent>
#include <QHeaderView>
#include <QMenuBar>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

BReport::BReport(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("BReport"));
    setWindowTitle(QStringLiteral("System Messages Window"));
    setWindowIcon(ImgIcons(Pictures::AppIcon));

    auto* menuBar = new QMenuBar(this);
    m_clear = menuBar->addAction(QStringLiteral("&Clear"));
    m_clear->setObjectName(QStringLiteral("Clear"));
    connect(m_clear, &QAction::triggered, this, &BReport::Clear_Click);

    // A one-column table rather than a list view: its rows have one height kept once for all,
    // so a new line costs the same with ten lines or a hundred thousand.
    m_list = new QTableView;
    m_list->setObjectName(QStringLiteral("List1"));
    m_list->setAccessibleName(QStringLiteral("System Messages"));
    m_list->setAccessibleDescription(
        QStringLiteral("Every control message received, and the program's notes"));
    FormSetup::closeOnEscape(*this);
    m_list->setModel(&SystemMessages::instance());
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

    // Lines can arrive by the thousand between two passes of the event loop; the view follows
    // them once per pass, as a relayout and scroll per line would cost time growing with the list.
    connect(&SystemMessages::instance(), &QAbstractItemModel::rowsInserted, this, [this] {
        if (!isVisible() || m_followPending)
            return;
        m_followPending = true;
        QTimer::singleShot(0, this, [this] {
            m_followPending = false;
            showNewest();
        });
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setMenuBar(menuBar);
    layout->addWidget(m_list);

    setGeometry(QRect(Twips::toPixelsPoint(480, 5295), Twips::toPixels(6000, 1575)));
}

void BReport::Clear_Click()
{
    SystemMessages::instance().clear();
}

void BReport::showNewest()
{
    // The newest line becomes the current one, so the list scrolls to it, but stays unselected.
    const int rows = SystemMessages::instance().rowCount();
    if (rows == 0)
        return;
    const QModelIndex last = SystemMessages::instance().index(rows - 1);
    m_list->selectionModel()->setCurrentIndex(last, QItemSelectionModel::NoUpdate);
    m_list->selectionModel()->clearSelection();
    m_list->scrollTo(last);
}

void BReport::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    showNewest();
}

void BReport::closeEvent(QCloseEvent* event)
{
    // Unloading the window drops its lines; the next LogMessage starts a fresh, hidden list.
    SystemMessages::instance().clear();
    event->accept();
    deleteLater();
}
