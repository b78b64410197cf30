// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Who the user is to the system: the name a first start offers the peer until the user sets
// one in Settings (User Info).
struct AccountIdentity {
    QString name;  // the account's full name, else its login name
    QString email; // login@hostname

    // The account the program runs under.
    static AccountIdentity ofThisAccount();
    // The full name from an account's comment field ("Ada Lovelace,Room 1,,": the part before
    // the first comma), else the login name.
    static QString nameFrom(const QString& gecos, const QString& login);
};
