// SPDX-License-Identifier: GPL-3.0-or-later
// The module's one entry: the router libraries' functions, as the program calls them.
#include <ModuleInterface.h>
#include <RouterLibraries.h>

// Exports the interface version and a table of pointers to the linked library functions.
// RouterLibraries::get() asks for the table's entry by name, so that name has to stay the same on
// both sides.
VELNARO_MODULE_EXPORT int32_t velnaro_module_version()
{
    return RouterLibraries::InterfaceVersion;
}

VELNARO_MODULE_EXPORT const void* velnaro_router_libraries_module()
{
    // Static, so the table outlives the call that hands out its address. Designated initialisers
    // must follow the order in which the struct declares its members.
    static const RouterLibraries module{
        .upnpDiscover = &::upnpDiscover,
        .freeUPNPDevlist = &::freeUPNPDevlist,
        .UPNP_GetValidIGD = &::UPNP_GetValidIGD,
        .FreeUPNPUrls = &::FreeUPNPUrls,
        .UPNP_GetExternalIPAddress = &::UPNP_GetExternalIPAddress,
        .UPNP_AddPortMapping = &::UPNP_AddPortMapping,
        .UPNP_DeletePortMapping = &::UPNP_DeletePortMapping,
        .strupnperror = &::strupnperror,
        .initnatpmp = &::initnatpmp,
        .closenatpmp = &::closenatpmp,
        .sendpublicaddressrequest = &::sendpublicaddressrequest,
        .sendnewportmappingrequest = &::sendnewportmappingrequest,
        .getnatpmprequesttimeout = &::getnatpmprequesttimeout,
        .readnatpmpresponseorretry = &::readnatpmpresponseorretry,
        .strnatpmperr = &::strnatpmperr,
    };
    return &module;
}
