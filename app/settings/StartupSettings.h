// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QPair>
#include <QString>

struct AccountIdentity;
class SettingsStore;

// The nine "Startup" keys the Settings dialog edits, read with the dialog's own defaults. These
// differ from the main window's in one place: "MSGWindow" reads as off here, so saving an
// untouched dialog on an empty store writes "0" there.
struct StartupSettings {
    QString message = QStringLiteral("MyMsg.wav"); // "Message": own greeting
    QString ringout = QStringLiteral("ringout.wav");
    QString ringDisconnect = QStringLiteral("yeah.wav");
    QString usernm = QStringLiteral("user");
    QString email = QStringLiteral("user@localhost"); // the placeholder the call sends when unset
    bool srvMode = false;
    bool sndMode = true;
    bool msgWindow = false;
    int qSound = 0; // index of the quality option: 0 normal, 1 high
    // Our "AcceptFrom": who may ring, 0 everyone, 1 people in the address book, 2 nobody (the
    // answering machine may still take messages). Written after the nine.
    int acceptFrom = 0;
    // Ours too, written after "AcceptFrom": refuse calls that cannot be encrypted, and map the
    // ports on the home router while server mode is on (on unless stored otherwise).
    bool encryptedOnly = false;
    bool portMapping = true;

    static constexpr auto Section = "Startup";
    static constexpr auto EncryptedOnlyKey = "EncryptedOnly"; // read by CallSecurity
    static constexpr auto PortMappingKey = "PortMapping";     // read by CallSession

    // A check box or option is on only when its stored value is the number 1; anything else
    // reads as off, as the main window reads it.
    static StartupSettings load(const SettingsStore& store);
    // The nine keys with their texts, in the order they are written.
    QList<QPair<QString, QString>> keyValues() const;
    void save(SettingsStore& store) const;

    // On a first start (no user name stored yet), stores the account's name and e-mail as the
    // user's, so a peer sees who is calling instead of the placeholder "user".
    static void takeAccountIdentity(SettingsStore& store, const AccountIdentity& account);
};
