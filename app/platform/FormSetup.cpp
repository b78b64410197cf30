// SPDX-License-Identifier: GPL-3.0-or-later
#include "FormSetup.h"

#include <QWidget>

namespace FormSetup {

// Builds a bold 8.25-point sans serif font, and brings a window up by showing it before raising
// and activating it.
QFont font()
{
    QFont f(QStringLiteral("Sans Serif"));
    f.setStyleHint(QFont::SansSerif);
    f.setPointSizeF(8.25);
    f.setBold(true);
    return f;
}

void bringToFront(QWidget& form)
{
    form.show();
    form.raise();
    form.activateWindow();
}

} // namespace FormSetup
