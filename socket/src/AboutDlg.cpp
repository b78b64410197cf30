// SPDX-License-Identifier: GPL-3.0-or-later
#include "AboutDlg.h"

#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace wirelet {

// Builds a one-row dialog of picture, version text and OK button, with the picture painted in code
// instead of loaded. The constructor lays out its widgets first and sizes the window last, turning
// dialog units into pixels through the dialog's own font.
QPixmap WireletBitmap()
{
    // Two plugs meeting on a wire, drawn in colours of the 16-colour palette.
    QPixmap pm(32, 32);
    pm.fill(QColor(192, 192, 192));
    QPainter p(&pm);
    // Without a pen each rectangle covers exactly the width and height given; an outline would
    // make it a pixel larger.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 128));
    p.drawRect(2, 11, 10, 10);
    p.drawRect(20, 11, 10, 10);
    p.setBrush(QColor(255, 255, 0));
    p.drawRect(12, 13, 3, 2);
    p.drawRect(12, 17, 3, 2);
    p.setBrush(QColor(0, 0, 0));
    p.drawRect(0, 15, 2, 2);
    p.drawRect(30, 15, 2, 2);
    p.setBrush(QColor(128, 0, 0));
    p.drawRect(17, 13, 3, 6);
    return pm;
}

QSize DialogUnitsToPixels(const QWidget& w, int dluX, int dluY)
{
    const QFontMetrics fm(w.font());
    const QString sample = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // The sample has 52 letters, so this halves with rounding: an advance of 390 gives 15, then 16
    // / 2 = 8.
    const int avgWidth = (fm.horizontalAdvance(sample) / 26 + 1) / 2;
    return QSize(dluX * avgWidth / 4, dluY * fm.height() / 8);
}

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("About Wirelet Control"));
    auto* icon = new QLabel(this);
    icon->setPixmap(WireletBitmap());
    auto* line = new QLabel(QStringLiteral("Wirelet Control, Version 1.0"), this);
    line->setObjectName(QStringLiteral("versionLine"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* row = new QHBoxLayout;
    row->addWidget(icon);
    row->addWidget(line, 1);
    row->addWidget(buttons);
    setLayout(row);
    // The layout's minimum wins where the converted size would cut off the widgets.
    resize(DialogUnitsToPixels(*this, 260, 55).expandedTo(minimumSizeHint()));
}

} // namespace wirelet
