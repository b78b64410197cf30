// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>

class QLabel;

// The About window: product name, version and the maker's notice; opened modally.
class AboutForm : public QDialog {
    Q_OBJECT
public:
    explicit AboutForm(QWidget* parent = nullptr);

    QString notice() const;

private:
    QLabel* m_notice = nullptr;
};
