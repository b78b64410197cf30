// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class SettingsStore;

struct IrcServerEntry {
    QString host;
    QString port;
    bool operator==(const IrcServerEntry&) const = default;
};

// The IRC servers the directory offers: section "IRCServers" of the settings store, one key per
// server (its host name) with its port as the value. A missing or empty section gets the built-in
// servers written; a section that holds anything, even a single server, is never topped up.
class IrcServerList {
public:
    static constexpr auto Section = "IRCServers";
    static constexpr auto DefaultPort = "6667";

    explicit IrcServerList(SettingsStore& store) : m_store(store) {}

    // The servers the built-in list writes, each with DefaultPort.
    static QStringList builtInHosts();

    // Every stored server in the order the store lists them.
    QList<IrcServerEntry> load();

    // The directory's server entries, "host : port" each, sorted as its combo box shows them.
    QStringList hostEntries();
    static QString entryText(const IrcServerEntry& server);

    // Whether a server name can be a key of the settings file and read back as it is: the file
    // would split a key at "=", take a line beginning with "[" for a section and one beginning
    // with ";" or "#" for a comment, and the store nests keys at "/" and "\".
    static bool isStorableHost(const QString& host);
    // The characters isStorableHost refuses besides line breaks, for the user.
    static constexpr auto RefusedCharacters = "\"=\", \"[\", \"]\", \";\", \"#\", \"/\", \"\\\"";

    // The settings dialog's add and delete, written at once. A server is added only with a
    // non-empty, storable name and a numeric port.
    bool add(const QString& host, const QString& port);
    void remove(const QString& host);

private:
    SettingsStore& m_store;
};
