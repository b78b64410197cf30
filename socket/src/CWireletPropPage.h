// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>

namespace wirelet {

// The control's property page: a caption and a placeholder text; it exchanges no properties.
class CWireletPropPage : public QDialog {
public:
    explicit CWireletPropPage(QWidget* parent = nullptr);
};

} // namespace wirelet
