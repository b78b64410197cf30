// SPDX-License-Identifier: GPL-3.0-or-later
#include "RouterGateway.h"

// Tries UPnP first and NAT-PMP only when that fails, and keeps a pointer to the member gateway
// that answered. Adding and removing go to that one alone, so until a discover() succeeds both
// answer "no router".
PortGateway::Found RouterGateway::discover()
{
    m_found = nullptr;
    const Found upnp = m_upnp.discover();
    if (upnp.ok) {
        m_found = &m_upnp;
        return upnp;
    }
    const Found natPmp = m_natPmp.discover();
    if (natPmp.ok) {
        m_found = &m_natPmp;
        return natPmp;
    }
    // Neither answered, so the error gives each protocol with its own reason.
    Found none;
    none.error =
        QStringLiteral("%1: %2; %3: %4").arg(upnp.protocol, upnp.error, natPmp.protocol, natPmp.error);
    return none;
}

PortGateway::Mapped RouterGateway::addMapping(std::uint16_t port, int leaseSeconds)
{
    if (!m_found) {
        Mapped none;
        none.error = QStringLiteral("no router");
        return none;
    }
    return m_found->addMapping(port, leaseSeconds);
}

QString RouterGateway::removeMapping(std::uint16_t port)
{
    return m_found ? m_found->removeMapping(port) : QStringLiteral("no router");
}
