// SPDX-License-Identifier: GPL-3.0-or-later
#include "LocalAddress.h"

#include <QFile>
#include <QList>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>

namespace wirelet {
namespace {

// Finds one IPv4 address to present for this machine. The entry point gathers three inputs, namely
// what the host name resolves to, the kernel's route table and the interface list, and hands them
// to a selection step that does no I/O itself. Each source that fails gives an empty input, so the
// selection falls through to its next choice and still returns an address. Addresses stay in
// network order until they are tested or printed.
bool isLoopback(uint32_t networkOrder)
{
    return (ntohl(networkOrder) >> 24) == 127;
}

std::vector<uint32_t> resolveAll(const QString& hostName)
{
    std::vector<uint32_t> found;
    const QByteArray name = hostName.toLatin1();
    // An empty name is not looked up; it gives the same empty list as a failed lookup.
    if (name.isEmpty())
        return found;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Without a socket type getaddrinfo may list the same address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (::getaddrinfo(name.constData(), nullptr, &hints, &list) != 0)
        return found;
    // The cast holds because the hints ask for AF_INET results only.
    for (addrinfo* i = list; i; i = i->ai_next)
        found.push_back(reinterpret_cast<sockaddr_in*>(i->ai_addr)->sin_addr.s_addr);
    ::freeaddrinfo(list);
    return found;
}

std::vector<LocalAddress::Interface> interfaces()
{
    std::vector<LocalAddress::Interface> found;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return found;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        // ifa_addr may be null for an interface without an address. One with several IPv4
        // addresses gets one entry for each.
        if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET)
            found.push_back({QString::fromLatin1(i->ifa_name),
                             reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr,
                             (i->ifa_flags & IFF_UP) != 0, (i->ifa_flags & IFF_LOOPBACK) != 0});
    }
    ::freeifaddrs(list);
    return found;
}

} // namespace

QString LocalAddress::dotted(uint32_t networkOrder)
{
    in_addr a{};
    a.s_addr = networkOrder;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, text, sizeof text);
    return QString::fromLatin1(text);
}

QString LocalAddress::choose(const std::vector<uint32_t>& resolved, const QString& defaultRouteInterface,
                             const std::vector<Interface>& interfaces)
{
    for (uint32_t a : resolved) {
        if (!isLoopback(a))
            return dotted(a);
    }
    // Tests the address as well as the flag, so a 127/8 address on an ordinary interface is
    // refused too.
    const auto usable = [](const Interface& i) { return i.up && !i.loopback && !isLoopback(i.address); };
    if (!defaultRouteInterface.isEmpty()) {
        for (const Interface& i : interfaces) {
            if (i.name == defaultRouteInterface && usable(i))
                return dotted(i.address);
        }
    }
    for (const Interface& i : interfaces) {
        if (usable(i))
            return dotted(i.address);
    }
    return resolved.empty() ? QStringLiteral("127.0.0.1") : dotted(resolved.front());
}

QString LocalAddress::defaultRouteInterface(const QByteArray& routeTable)
{
    // Columns: Iface Destination Gateway Flags ...; a default route has destination 0 and mask 0.
    const QList<QByteArray> lines = routeTable.split('\n');
    // Starts at 1 to skip the heading line.
    for (qsizetype n = 1; n < lines.size(); ++n) {
        const QList<QByteArray> f = lines[n].simplified().split(' ');
        // The size test guards f[7], the mask column, and drops the empty last line.
        if (f.size() >= 8 && f[1] == "00000000" && f[7] == "00000000")
            return QString::fromLatin1(f[0]);
    }
    return QString();
}

QString LocalAddress::find(const QString& hostName)
{
    QFile routes(QStringLiteral("/proc/net/route"));
    // An unreadable file counts as a table with no default route.
    const QByteArray table = routes.open(QIODevice::ReadOnly) ? routes.readAll() : QByteArray();
    return choose(resolveAll(hostName), defaultRouteInterface(table), interfaces());
}

} // namespace wirelet
