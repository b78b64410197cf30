// SPDX-License-Identifier: GPL-3.0-or-later
#include "Help.h"

#include "CommonDialog.h"
#include "HelpViewer.h"

// Turns the program's help calls into requests to the one HelpViewer, each naming HelpFileName.
CommonDialog& CMDialog1()
{
    static CommonDialog dialog;
    return dialog;
}

// Goes through the shared CMDialog1, so the values stay set there. HelpContext and Owner keep
// whatever they held, which the viewer ignores for the HelpKey command.
void ShowHelpTopic(const QString& keyword)
{
    CommonDialog& d = CMDialog1();
    d.HelpFile = QLatin1String(HelpFileName);
    d.HelpKey = keyword;
    d.HelpCommand = HelpViewer::HelpKey;
    d.ShowHelp();
}

void ShowHelpContents()
{
    HelpViewer::instance().request(QLatin1String(HelpFileName), HelpViewer::HelpContents);
}

void ShowHelpSearch()
{
    HelpViewer::instance().request(QLatin1String(HelpFileName), HelpViewer::HelpPartialKey, QString());
}

void ShowHelpPopup(int context, QWidget* near)
{
    HelpViewer::instance().request(QLatin1String(HelpFileName), HelpViewer::HelpContextPopup, {}, context,
                                   near);
}
