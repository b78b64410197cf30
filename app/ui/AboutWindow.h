// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>

class QLabel;

// The About window: product name, version and the maker's notice; opened modally.
class AboutWindow : public QDialog {
    Q_OBJECT
public:
    explicit AboutWindow(QWidget* parent = nullptr);

    QString notice() const;

private:
    QLabel* m_notice = nullptr;
};
