// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PortGateway.h"

#include <memory>

// A router that speaks NAT-PMP (libnatpmp), asked at the default gateway; routers that speak PCP
// answer its requests too. The library retries for about two minutes; each request here gives
// up after RequestMs.
class NatPmpGateway : public PortGateway {
public:
    static constexpr int RequestMs = 2000;

    NatPmpGateway();
    ~NatPmpGateway() override;
    NatPmpGateway(const NatPmpGateway&) = delete;
    NatPmpGateway& operator=(const NatPmpGateway&) = delete;

    Found discover() override;
    Mapped addMapping(std::uint16_t port, int leaseSeconds) override;
    QString removeMapping(std::uint16_t port) override;

private:
    struct Session;
    std::unique_ptr<Session> m_session; // open toward the router found last, else null
};
