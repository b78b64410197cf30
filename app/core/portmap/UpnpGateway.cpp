// SPDX-License-Identifier: GPL-3.0-or-later
#include "UpnpGateway.h"

#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpcommands.h>
#include <miniupnpc/upnperrors.h>

#include <QByteArray>

#include <cstring>

namespace {

// A router that takes only permanent forwardings answers this to a lease.
constexpr int OnlyPermanentLeasesSupported = 725;
// Goes with every mapping request as the description the router stores beside the forwarding.
const char* const Description = "Velnaro";

// A code with a text reads "text (code)"; one for which the library gives null, say 999, reads
// "error 999".
QString upnpError(int code)
{
    const char* text = strupnperror(code);
    return text ? QStringLiteral("%1 (%2)").arg(QString::fromLatin1(text)).arg(code)
                : QStringLiteral("error %1").arg(code);
}

} // namespace

// Ties the library's allocated URL strings to an owner, so every early return of discover() frees
// them. The members start zeroed, which lets the destructor run even when the lookup filled in
// nothing.
struct UpnpGateway::Device {
    UPNPUrls urls{};
    IGDdatas data{};
    char lanAddress[64] = {};

    ~Device() { FreeUPNPUrls(&urls); }
};

UpnpGateway::UpnpGateway() = default;
UpnpGateway::~UpnpGateway() = default;

PortGateway::Found UpnpGateway::discover()
{
    // The old router goes first: after a failed search addMapping() and removeMapping() must
    // report "no router", not use a stale one.
    m_device.reset();
    Found found;
    found.protocol = QStringLiteral("UPnP IGD");
    int error = 0;
    UPNPDev* devices = upnpDiscover(DiscoveryMs, nullptr, nullptr, UPNP_LOCAL_PORT_ANY, 0, 2, &error);
    if (!devices) {
        found.error = QStringLiteral("no UPnP device answered");
        return found;
    }
    auto device = std::make_unique<Device>();
    const int igd = UPNP_GetValidIGD(devices, &device->urls, &device->data, device->lanAddress,
                                     sizeof device->lanAddress);
    // The list is no longer needed, as urls and data hold their own copies.
    freeUPNPDevlist(devices);
    // 3 is a UPnP device that is no gateway. 1 and 2 go on; 2 is a gateway that says it is not
    // connected, which only changes the error text below.
    if (igd == 0 || igd == 3) {
        found.error = QStringLiteral("no UPnP device here is a router");
        return found;
    }
    char external[40] = {};
    const int rc =
        UPNP_GetExternalIPAddress(device->urls.controlURL, device->data.first.servicetype, external);
    if (rc != UPNPCOMMAND_SUCCESS || !external[0] || std::strcmp(external, "0.0.0.0") == 0) {
        // A router behind another router, or one not connected, has no address to forward from.
        found.error = igd == 2 ? QStringLiteral("the UPnP router reports no internet connection")
                               : QStringLiteral("the UPnP router has no public address");
        return found;
    }
    found.ok = true;
    found.externalAddress = QString::fromLatin1(external);
    found.localAddress = QString::fromLatin1(device->lanAddress);
    // Kept only after every check has passed, so a non-null m_device means a usable router.
    m_device = std::move(device);
    return found;
}

PortGateway::Mapped UpnpGateway::addMapping(std::uint16_t port, int leaseSeconds)
{
    Mapped mapped;
    if (!m_device) {
        mapped.error = QStringLiteral("no router");
        return mapped;
    }
    const QByteArray portText = QByteArray::number(port);
    // Uses the same port number outside and inside. The temporary holding the lease text lives
    // until the call has returned.
    auto add = [&](int lease) {
        return UPNP_AddPortMapping(m_device->urls.controlURL, m_device->data.first.servicetype,
                                   portText.constData(), portText.constData(), m_device->lanAddress,
                                   Description, "TCP", nullptr, QByteArray::number(lease).constData());
    };
    int rc = add(leaseSeconds);
    // A lease of 3600 answered with 725 is asked for again as 0, a forwarding without end, and the
    // result then carries 0 as well. A request that was already 0 is not repeated.
    if (rc == OnlyPermanentLeasesSupported && leaseSeconds != 0) {
        leaseSeconds = 0;
        rc = add(0);
    }
    mapped.ok = rc == UPNPCOMMAND_SUCCESS;
    mapped.leaseSeconds = leaseSeconds;
    if (!mapped.ok)
        mapped.error = upnpError(rc);
    return mapped;
}

QString UpnpGateway::removeMapping(std::uint16_t port)
{
    if (!m_device)
        return QStringLiteral("no router");
    const int rc = UPNP_DeletePortMapping(m_device->urls.controlURL, m_device->data.first.servicetype,
                                          QByteArray::number(port).constData(), "TCP", nullptr);
    // An empty string means the forwarding was removed.
    return rc == UPNPCOMMAND_SUCCESS ? QString() : upnpError(rc);
}
