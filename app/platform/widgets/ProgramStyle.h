// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProxyStyle>

// The toolkit's own style, except that the arrow of a menu bar's or tool bar's overflow button,
// which the bar asks for when it is made and shows only when it runs out of room, is read when
// first drawn. Reading an image opens every image-format plug-in to ask about it: five libraries
// and about 0.4 MB that a start whose bars fit need not load.
class ProgramStyle : public QProxyStyle {
public:
    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;
};
