// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <cstdint>

// A router that forwards TCP ports to this machine on request, through one of the protocols home
// routers speak. Called on the mapping thread only, never on the event thread: every call may
// wait for the router, each within a time limit of its own.
class PortGateway {
public:
    struct Found {
        bool ok = false;
        QString protocol;        // "UPnP IGD", "NAT-PMP"
        QString externalAddress; // what callers outside dial
        QString localAddress;    // this machine as the router sees it
        QString error;           // why none was found
    };
    struct Mapped {
        bool ok = false;
        int leaseSeconds = 0; // as granted; 0: until removed
        QString error;
    };

    virtual ~PortGateway() = default;

    // Looks for the router; the calls below act on the one found last.
    virtual Found discover() = 0;
    // Forwards port on the router's outside to the same port here, for leaseSeconds (0: until
    // removed); asking again renews it.
    virtual Mapped addMapping(std::uint16_t port, int leaseSeconds) = 0;
    // Ends the forwarding of port; the error, empty on success.
    virtual QString removeMapping(std::uint16_t port) = 0;
};
