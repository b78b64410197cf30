// SPDX-License-Identifier: GPL-3.0-or-later
#include "CWireletPropPage.h"

#include "AboutDlg.h"
#include "ErrorTable.h"

#include <QLabel>
#include <QVBoxLayout>

namespace wirelet {

// Builds the whole placeholder dialog in its constructor; nothing is read from or written back to
// a control.
CWireletPropPage::CWireletPropPage(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(LoadText(IDS_WIRELET_PPG_CAPTION));
    auto* text = new QLabel(
        QStringLiteral("TODO: Place controls to manipulate properties of Wirelet Control on this dialog."),
        this);
    text->setWordWrap(true);
    auto* layout = new QVBoxLayout;
    layout->addWidget(text);
    setLayout(layout);
    // expandedTo takes the larger value per dimension, so the minimum size hint wins where it
    // exceeds 250 by 62 units.
    resize(DialogUnitsToPixels(*this, 250, 62).expandedTo(minimumSizeHint()));
}

} // namespace wirelet
