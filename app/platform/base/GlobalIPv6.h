// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

// The IPv6 address others on the internet can call this machine at, shown beside the IPv4
// one: a global address that is neither temporary (privacy addresses change within a day),
// deprecated, still being checked, nor a duplicate.
class GlobalIPv6 {
public:
    // From the kernel's table of IPv6 addresses (the text of /proc/net/if_inet6): the first
    // usable global one, in its short form, or empty. Unique local addresses (fc00::/7) are
    // left out: nobody outside the site can call them.
    static QString choose(const QByteArray& ifInet6);
    // The same from this machine's table.
    static QString find();
};
