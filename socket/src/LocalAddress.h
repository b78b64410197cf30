// SPDX-License-Identifier: GPL-3.0-or-later
// The address this machine is reached at. Many machines map their own name to a loopback
// address (127.0.1.1) in /etc/hosts, which nobody else can call; then the address of the
// interface that carries the default route stands in for it.
#pragma once

#include <QString>

#include <cstdint>
#include <vector>

namespace wirelet {

class LocalAddress {
public:
    struct Interface {
        QString name;
        uint32_t address; // IPv4, network order
        bool up;
        bool loopback;
    };

    // Picks from what the host name resolved to (in order), the default route's interface
    // name (empty: none) and the machine's IPv4 interfaces: the first resolved address outside
    // 127/8; else the default route interface's address; else the first non-loopback interface
    // that is up; else the first resolved address; else 127.0.0.1. Dotted.
    static QString choose(const std::vector<uint32_t>& resolved, const QString& defaultRouteInterface,
                          const std::vector<Interface>& interfaces);

    // The same from this machine's own tables.
    static QString find(const QString& hostName);

    // The interface of the first default route in a /proc/net/route text, or empty.
    static QString defaultRouteInterface(const QByteArray& routeTable);

    static QString dotted(uint32_t networkOrder);
};

} // namespace wirelet
