// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QString>

class Dialogs;
class QWidget;

// The main window's common dialog `CMDialog1`: set its properties, then show help or the
// colour dialog. Help goes to the help viewer, the colour dialog through Dialogs.
class CommonDialog {
public:
    QString HelpFile;
    QString HelpKey;
    int HelpCommand = 0;
    int HelpContext = 0;
    QColor Color = Qt::black;
    QWidget* Owner = nullptr; // not owned

    // Errors (a missing file or topic) are not reported, as the callers ignore them.
    void ShowHelp();
    // Through dialogs; false when the user cancelled, Color holds the choice otherwise.
    bool ShowColor(Dialogs& dialogs);
};
