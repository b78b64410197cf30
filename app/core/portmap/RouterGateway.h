// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "NatPmpGateway.h"
#include "UpnpGateway.h"

// The home router through whichever protocol it speaks: UPnP IGD first, the one most routers
// have, then NAT-PMP (and PCP routers, which answer it).
class RouterGateway : public PortGateway {
public:
    Found discover() override;
    Mapped addMapping(std::uint16_t port, int leaseSeconds) override;
    QString removeMapping(std::uint16_t port) override;

private:
    UpnpGateway m_upnp;
    NatPmpGateway m_natPmp;
    PortGateway* m_found = nullptr;
};
