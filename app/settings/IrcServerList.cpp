// SPDX-License-Identifier: GPL-3.0-or-later
#include "IrcServerList.h"

#include "SettingsStore.h"

// Keeps the user's IRC servers in one settings section, with the host as the key and the port as
// its value, and fills an empty section from a built-in list. Nothing is cached: each load,
// addition and removal goes straight to the store. Since the host is the key, a host has a single
// port, and isStorableHost turns away names unfit to be one.
QStringList IrcServerList::builtInHosts()
{
    // One network's servers (see README.md for why these).
    return {
        QStringLiteral("irc.efnet.org"),
        QStringLiteral("irc.choopa.net"),
        QStringLiteral("irc.colosolutions.net"),
        QStringLiteral("irc.mzima.net"),
        QStringLiteral("irc.servercentral.net"),
        QStringLiteral("irc.prison.net"),
        QStringLiteral("irc.efnet.nl"),
        QStringLiteral("irc.underworld.no"),
        QStringLiteral("irc.homelien.no"),
        QStringLiteral("irc.swepipe.se"),
        QStringLiteral("irc.du.se"),
        QStringLiteral("efnet.port80.se"),
        QStringLiteral("efnet.deic.eu"),
    };
}

QList<IrcServerEntry> IrcServerList::load()
{
    const QString section = QLatin1String(Section);
    const auto read = [&] {
        QList<IrcServerEntry> servers;
        for (const auto& [key, value] : m_store.GetAllSettings(section))
            servers.append({key, value});
        return servers;
    };
    QList<IrcServerEntry> servers = read();
    if (!servers.isEmpty())
        return servers;
    // Any empty section is filled, so removing the last server brings the whole built-in list back
    // at the next load.
    const QStringList hosts = builtInHosts();
    for (const QString& h : hosts)
        m_store.SaveSetting(section, h, QLatin1String(DefaultPort));
    // Reading back shows whether the writes took hold and gives the entries in the store's own
    // order.
    servers = read();
    if (servers.isEmpty()) {
        // The store could not be written: still offer the built-in servers for this run.
        for (const QString& h : hosts)
            servers.append({h, QLatin1String(DefaultPort)});
    }
    return servers;
}

QString IrcServerList::entryText(const IrcServerEntry& server)
{
    return server.host + QStringLiteral(" : ") + server.port;
}

QStringList IrcServerList::hostEntries()
{
    QStringList entries;
    for (const IrcServerEntry& s : load())
        entries.append(entryText(s));
    // Sorted for display, so a row here does not match the same index in load().
    entries.sort(Qt::CaseInsensitive);
    return entries;
}

bool IrcServerList::isStorableHost(const QString& host)
{
    if (host.isEmpty() || host != host.trimmed())
        return false;
    // Refuses control characters, line breaks and signs with a meaning in INI-style files: "irc#1"
    // fails on "#", while a space inside the name passes.
    for (const QChar c : host) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || c.category() == QChar::Separator_Line ||
            c.category() == QChar::Separator_Paragraph || QStringView(u"=[];#/\\").contains(c))
            return false;
    }
    return true;
}

bool IrcServerList::add(const QString& host, const QString& port)
{
    bool numeric = false;
    port.trimmed().toDouble(&numeric);
    if (!isStorableHost(host) || !numeric)
        return false;
    m_store.SaveSetting(QLatin1String(Section), host, port);
    return true;
}

// Takes the bare host, not the "host : port" text that entryText makes.
void IrcServerList::remove(const QString& host)
{
    m_store.DeleteSetting(QLatin1String(Section), host);
}
