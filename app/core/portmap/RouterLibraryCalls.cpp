// SPDX-License-Identifier: GPL-3.0-or-later
// The router libraries' functions that the port mapper calls (on its own thread), each
// forwarding to the router module (modules/RouterLibraries.h), which the first call loads. The
// program links neither library, so these are the definitions its calls find. Without the module
// each fails as its library does when there is no router: nothing is found, every request is an
// error, and the mapper reports that.
#include <ModuleLoader.h>
#include <RouterLibraries.h>

namespace {

// Defines the C functions of both router libraries under their own names, so that calls to them
// link here and go on through a table of function pointers. Each wrapper asks routers() for the
// table and, when that is null, returns a failure value in the library's own terms, so the
// gateways handle a lack of the module through their normal error paths. RouterLibraries::get()
// obtains the table by library file, entry name and interface version.
const RouterLibraries* routers()
{
    return LoadedModule<RouterLibraries>();
}

// Used for both libraries' error texts when there is no table to ask. It is a string literal, so
// the pointer stays valid however long a caller keeps it.
const char* const NoModule = "the router module libvelnaro-portmap.so is missing";

} // namespace

// The entry returns an untyped pointer, so the cast holds only while both sides are built with the
// same struct; a change to its layout needs a new InterfaceVersion.
const RouterLibraries* RouterLibraries::get(QString* error)
{
    return static_cast<const RouterLibraries*>(
        LoadModuleEntry("libvelnaro-portmap.so", "velnaro_router_libraries_module", InterfaceVersion, error));
}

extern "C" {

struct UPNPDev* upnpDiscover(int delay, const char* multicastif, const char* minissdpdsock, int localport,
                             int ipv6, unsigned char ttl, int* error)
{
    if (const RouterLibraries* r = routers())
        return r->upnpDiscover(delay, multicastif, minissdpdsock, localport, ipv6, ttl, error);
    // The caller may pass no error pointer. The null list returned below is what
    // UpnpGateway::discover() tests.
    if (error)
        *error = UPNPDISCOVER_UNKNOWN_ERROR;
    return nullptr;
}

void freeUPNPDevlist(struct UPNPDev* devlist)
{
    // A null list has nothing to free and is not passed on.
    if (const RouterLibraries* r = routers(); r && devlist)
        r->freeUPNPDevlist(devlist);
}

int UPNP_GetValidIGD(struct UPNPDev* devlist, struct UPNPUrls* urls, struct IGDdatas* data, char* lanaddr,
                     int lanaddrlen)
{
    const RouterLibraries* r = routers();
    // 0 means that no gateway was found; UpnpGateway::discover() turns it into its "no UPnP device
    // here is a router" error.
    return r ? r->UPNP_GetValidIGD(devlist, urls, data, lanaddr, lanaddrlen) : 0;
}

void FreeUPNPUrls(struct UPNPUrls* urls)
{
    // Without the table nothing can have filled urls, so there is nothing to release.
    if (const RouterLibraries* r = routers())
        r->FreeUPNPUrls(urls);
}

int UPNP_GetExternalIPAddress(const char* controlURL, const char* servicetype, char* extIpAdd)
{
    const RouterLibraries* r = routers();
    // On failure extIpAdd is left as the caller set it, so the code has to be checked before the
    // text.
    return r ? r->UPNP_GetExternalIPAddress(controlURL, servicetype, extIpAdd) : UPNPCOMMAND_UNKNOWN_ERROR;
}

int UPNP_AddPortMapping(const char* controlURL, const char* servicetype, const char* extPort,
                        const char* inPort, const char* inClient, const char* desc, const char* proto,
                        const char* remoteHost, const char* leaseDuration)
{
    const RouterLibraries* r = routers();
    return r ? r->UPNP_AddPortMapping(controlURL, servicetype, extPort, inPort, inClient, desc, proto,
                                      remoteHost, leaseDuration)
             : UPNPCOMMAND_UNKNOWN_ERROR;
}

int UPNP_DeletePortMapping(const char* controlURL, const char* servicetype, const char* extPort,
                           const char* proto, const char* remoteHost)
{
    const RouterLibraries* r = routers();
    return r ? r->UPNP_DeletePortMapping(controlURL, servicetype, extPort, proto, remoteHost)
             : UPNPCOMMAND_UNKNOWN_ERROR;
}

const char* strupnperror(int err)
{
    const RouterLibraries* r = routers();
    // The text is the same for every code; upnpError() adds the number after it.
    return r ? r->strupnperror(err) : NoModule;
}

int initnatpmp(natpmp_t* p, int forcegw, in_addr_t forcedgw)
{
    const RouterLibraries* r = routers();
    return r ? r->initnatpmp(p, forcegw, forcedgw) : NATPMP_ERR_SOCKETERROR;
}

int closenatpmp(natpmp_t* p)
{
    const RouterLibraries* r = routers();
    return r ? r->closenatpmp(p) : NATPMP_ERR_INVALIDARGS;
}

int sendpublicaddressrequest(natpmp_t* p)
{
    const RouterLibraries* r = routers();
    return r ? r->sendpublicaddressrequest(p) : NATPMP_ERR_SENDERR;
}

int sendnewportmappingrequest(natpmp_t* p, int protocol, uint16_t privateport, uint16_t publicport,
                              uint32_t lifetime)
{
    const RouterLibraries* r = routers();
    return r ? r->sendnewportmappingrequest(p, protocol, privateport, publicport, lifetime)
             : NATPMP_ERR_SENDERR;
}

int getnatpmprequesttimeout(natpmp_t* p, struct timeval* timeout)
{
    const RouterLibraries* r = routers();
    // Without the table timeout is not written, so a caller must check the result before waiting
    // on it.
    return r ? r->getnatpmprequesttimeout(p, timeout) : NATPMP_ERR_INVALIDARGS;
}

int readnatpmpresponseorretry(natpmp_t* p, natpmpresp_t* response)
{
    const RouterLibraries* r = routers();
    // This is not the library's "try again" code, so a loop that polls for an answer ends at once.
    return r ? r->readnatpmpresponseorretry(p, response) : NATPMP_ERR_RECVFROM;
}

const char* strnatpmperr(int t)
{
    const RouterLibraries* r = routers();
    return r ? r->strnatpmperr(t) : NoModule;
}

} // extern "C"
