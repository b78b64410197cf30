// SPDX-License-Identifier: GPL-3.0-or-later
// The About box, the toolbox picture it shows, and the dialog-unit conversion both dialogs use.
#pragma once

#include <QDialog>
#include <QPixmap>

namespace wirelet {

// The toolbox picture: 32 x 32 pixels in the 16 standard colours.
QPixmap WireletBitmap();

// Converts dialog units to pixels for this widget's font (4 units per average character
// width, 8 per character height).
QSize DialogUnitsToPixels(const QWidget& w, int dluX, int dluY);

class CAboutDlg : public QDialog {
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};

} // namespace wirelet
