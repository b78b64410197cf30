// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PortGateway.h"

#include <memory>

// A router that speaks UPnP IGD (miniupnpc): found by SSDP within DiscoveryMs, each control
// request bounded by the library's socket time-outs (a few seconds).
class UpnpGateway : public PortGateway {
public:
    static constexpr int DiscoveryMs = 2000;

    UpnpGateway();
    ~UpnpGateway() override;
    UpnpGateway(const UpnpGateway&) = delete;
    UpnpGateway& operator=(const UpnpGateway&) = delete;

    Found discover() override;
    Mapped addMapping(std::uint16_t port, int leaseSeconds) override;
    QString removeMapping(std::uint16_t port) override;

private:
    struct Device;
    std::unique_ptr<Device> m_device; // the router found last, else null
};
