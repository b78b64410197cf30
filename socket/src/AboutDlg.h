// SPDX-License-Identifier: GPL-3.0-or-later
// The module's two dialogs: the About box and the (empty) property page, sized in dialog units.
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

class CWireletPropPage : public QDialog {
public:
    explicit CWireletPropPage(QWidget* parent = nullptr);
};

} // namespace wirelet
