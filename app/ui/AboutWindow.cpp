// SPDX-License-Identifier: GPL-3.0-or-later
#include "AboutWindow.h"

#include "PictureLists.h"
#include "Twips.h"
#include "VelnaroVersion.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

// Builds a dialog of fixed size that shows a picture, the program's name, its version and a
// licence notice, with one button to close it. Everything is set up in the constructor, which
// hands the widgets to a grid layout and so to the window, their owner. notice() reads its text
// back from the label, so no second copy of it is kept.
AboutWindow::AboutWindow(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("AboutForm"));
    setWindowTitle(QStringLiteral("About"));
    setWindowIcon(ImgIcons(Pictures::AppIcon));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    auto* picture = new QLabel;
    picture->setObjectName(QStringLiteral("Picture"));
    picture->setPixmap(ImgIcons(Pictures::AboutPicture).pixmap(48, 48));
    picture->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto* product = new QLabel(QStringLiteral("Velnaro"));
    product->setObjectName(QStringLiteral("Product"));
    QFont big = product->font();
    // Scaled from the label's own font, so it follows the user's text size: 10 points become 16.
    big.setPointSizeF(big.pointSizeF() * 1.6);
    big.setBold(true);
    product->setFont(big);
    auto* version = new QLabel(QStringLiteral("Version ") + QLatin1String(VelnaroVersion));
    version->setObjectName(QStringLiteral("VersionLabel"));
    m_notice = new QLabel;
    m_notice->setObjectName(QStringLiteral("Notice"));
    // Filled at load, as the window has always done.
    m_notice->setText(QStringLiteral("Made by the Velnaro developers.\n"
                                     "Free software under the GNU GPL, version 3 or later."));
    for (QLabel* l : {product, version, m_notice}) {
        l->setAlignment(Qt::AlignCenter);
        l->setTextFormat(Qt::PlainText);
    }

    auto* ok = new QPushButton(QStringLiteral("&OK"));
    ok->setObjectName(QStringLiteral("Command1"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QGridLayout(this);
    layout->addWidget(picture, 0, 0, 3, 1, Qt::AlignTop);
    layout->addWidget(product, 0, 1);
    layout->addWidget(version, 1, 1);
    layout->addWidget(m_notice, 2, 1);
    layout->setColumnStretch(1, 1);
    // Row 3 stays empty and takes the spare height, which keeps the button at the bottom.
    layout->setRowStretch(3, 1);
    layout->addWidget(ok, 4, 0, 1, 2, Qt::AlignHCenter);
    // The picture's column is mirrored on the right so the labels sit centred in the window.
    layout->setColumnMinimumWidth(2, 48);

    // This comes last because sizeHint() counts the finished layout. Each side takes the larger of
    // the two sizes, so large fonts still get the room they need.
    setFixedSize(Twips::toPixels(4380, 2700).expandedTo(sizeHint()));
}

QString AboutWindow::notice() const
{
    return m_notice->text();
}
