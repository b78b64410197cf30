// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpcommands.h>
#include <miniupnpc/upnperrors.h>
#ifndef ENABLE_STRNATPMPERR
#define ENABLE_STRNATPMPERR // declares strnatpmperr
#endif
#include <natpmp.h>

#include <cstdint>

// The router libraries (miniupnpc for UPnP IGD, libnatpmp) live in a module of their own, loaded
// when server mode first asks the router to forward the ports: linked into the program they cost
// every start their loading and their symbols' binding, and most starts map no port. The program
// calls them through functions of the libraries' own names (portmap/RouterLibraryCalls.cpp),
// which forward to this table of the libraries' functions.
struct RouterLibraries {
    // Bumped whenever anything in this header changes; the loader refuses a module built for
    // another one.
    static constexpr int32_t InterfaceVersion = 1;

    decltype(&::upnpDiscover) upnpDiscover;
    decltype(&::freeUPNPDevlist) freeUPNPDevlist;
    decltype(&::UPNP_GetValidIGD) UPNP_GetValidIGD;
    decltype(&::FreeUPNPUrls) FreeUPNPUrls;
    decltype(&::UPNP_GetExternalIPAddress) UPNP_GetExternalIPAddress;
    decltype(&::UPNP_AddPortMapping) UPNP_AddPortMapping;
    decltype(&::UPNP_DeletePortMapping) UPNP_DeletePortMapping;
    decltype(&::strupnperror) strupnperror;

    decltype(&::initnatpmp) initnatpmp;
    decltype(&::closenatpmp) closenatpmp;
    decltype(&::sendpublicaddressrequest) sendpublicaddressrequest;
    decltype(&::sendnewportmappingrequest) sendnewportmappingrequest;
    decltype(&::getnatpmprequesttimeout) getnatpmprequesttimeout;
    decltype(&::readnatpmpresponseorretry) readnatpmpresponseorretry;
    decltype(&::strnatpmperr) strnatpmperr;

    // The module, loaded on the first call from beside the program (or the installed library
    // folder) through its entry, velnaro_router_libraries_module, once its version is checked;
    // null, with why in *error, where it cannot be loaded or is refused. Any thread may ask.
    static const RouterLibraries* get(QString* error = nullptr);
};
