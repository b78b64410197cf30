// SPDX-License-Identifier: GPL-3.0-or-later
#include "GlobalIPv6.h"

#include <QFile>
#include <QList>

#include <arpa/inet.h>
#include <netinet/in.h>

namespace {
// Flags of /proc/net/if_inet6 (the kernel's IFA_F_*).
constexpr unsigned Temporary = 0x01, DuplicateFound = 0x08, Deprecated = 0x20, Tentative = 0x40;
// Unique local addresses also carry this scope in the table, so choose has to drop them by their
// prefix.
constexpr unsigned GlobalScope = 0x00;
} // namespace

QString GlobalIPv6::choose(const QByteArray& ifInet6)
{
    // Each line: address (32 hex digits), interface index, prefix length, scope, flags, name.
    for (const QByteArray& line : ifInet6.split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        // The name column is padded with spaces, which simplified() collapses. The last, empty
        // line of the table is dropped here.
        if (f.size() < 6 || f[0].size() != 32)
            continue;
        bool scopeOk = false, flagsOk = false;
        const unsigned scope = f[3].toUInt(&scopeOk, 16);
        const unsigned flags = f[4].toUInt(&flagsOk, 16);
        if (!scopeOk || !flagsOk || scope != GlobalScope ||
            (flags & (Temporary | DuplicateFound | Deprecated | Tentative)))
            continue;
        const QByteArray bytes = QByteArray::fromHex(f[0]);
        in6_addr a{};
        // fromHex skips characters that are not hex digits, so 32 characters with a bad one among
        // them give fewer than 16 bytes.
        if (bytes.size() != int(sizeof a))
            continue;
        std::copy(bytes.begin(), bytes.end(), a.s6_addr);
        // The mask ignores the lowest bit, so both fc and fd as first byte match: 0xfd & 0xfe is
        // 0xfc.
        if ((a.s6_addr[0] & 0xfe) == 0xfc || IN6_IS_ADDR_V4MAPPED(&a) || IN6_IS_ADDR_LOOPBACK(&a))
            continue;
        char text[INET6_ADDRSTRLEN] = {};
        // Shortens the address: 20010db8000000000000000000000001 becomes 2001:db8::1.
        inet_ntop(AF_INET6, &a, text, sizeof text);
        return QString::fromLatin1(text);
    }
    return QString();
}

QString GlobalIPv6::find()
{
    QFile table(QStringLiteral("/proc/net/if_inet6"));
    return table.open(QIODevice::ReadOnly) ? choose(table.readAll()) : QString();
}
