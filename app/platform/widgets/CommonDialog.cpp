// SPDX-License-Identifier: GPL-3.0-or-later
#include "CommonDialog.h"

#include "Dialogs.h"
#include "HelpViewer.h"

// Passes the properties the caller has set to the help viewer or colour dialog; a cancelled choice
// leaves Color unchanged.
void CommonDialog::ShowHelp()
{
    HelpViewer::instance().request(HelpFile, HelpCommand, HelpKey, HelpContext, Owner);
}

bool CommonDialog::ShowColor(Dialogs& dialogs)
{
    const std::optional<QColor> c = dialogs.chooseColor(Color, Owner);
    if (!c)
        return false;
    Color = *c;
    return true;
}
