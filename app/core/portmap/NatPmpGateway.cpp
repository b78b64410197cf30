// SPDX-License-Identifier: GPL-3.0-or-later
#include "NatPmpGateway.h"

// The library has the error texts; its header declares them only on request.
#define ENABLE_STRNATPMPERR
#include <natpmp.h>

#include <QDeadlineTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>

namespace {

// Asks the default gateway over NAT-PMP for its public address and for TCP port forwardings, one
// blocking request at a time. discover() opens a session and keeps it only once the gateway has
// answered; addMapping() and removeMapping() send over that session and report "no router" without
// one. The three share one pattern: send the request, wait in Session::await(), then turn a
// negative code into an error text.
QString natPmpError(int code)
{
    const char* text = strnatpmperr(code);
    return text ? QString::fromLatin1(text) : QStringLiteral("error %1").arg(code);
}

} // namespace

// The library's state holds one pending request, so a request's answer is awaited before the next
// is sent. open is set only after initnatpmp() succeeded, which keeps the destructor from closing
// a socket that was never made.
struct NatPmpGateway::Session {
    natpmp_t natpmp{};
    bool open = false;

    ~Session()
    {
        if (open)
            closenatpmp(&natpmp);
    }

    // The answer to the request just sent, waiting at most RequestMs in all (the library's own
    // resends included); NATPMP_TRYAGAIN when the time is up.
    int await(natpmpresp_t& response)
    {
        const QDeadlineTimer deadline(RequestMs);
        for (;;) {
            timeval next{};
            if (getnatpmprequesttimeout(&natpmp, &next) < 0)
                return NATPMP_ERR_NOPENDINGREQ;
            const qint64 left = deadline.remainingTime();
            if (left <= 0)
                return NATPMP_TRYAGAIN;
            const qint64 untilResend = qint64(next.tv_sec) * 1000 + next.tv_usec / 1000;
            pollfd fd{natpmp.s, POLLIN, 0};
            // Wakes for an answer, the library's next resend or the deadline, whichever is first:
            // with a resend due in 250 ms and 100 ms left it waits 100. The lower bound matters
            // because poll() takes a negative time as no limit.
            poll(&fd, 1, int(std::clamp<qint64>(std::min(untilResend, left), 0, left)));
            const int rc = readnatpmpresponseorretry(&natpmp, &response);
            if (rc != NATPMP_TRYAGAIN)
                return rc;
        }
    }
};

NatPmpGateway::NatPmpGateway() = default;
NatPmpGateway::~NatPmpGateway() = default;

PortGateway::Found NatPmpGateway::discover()
{
    // Dropped first, so a failed search leaves no session to an earlier router behind.
    m_session.reset();
    Found found;
    found.protocol = QStringLiteral("NAT-PMP");
    auto session = std::make_unique<Session>();
    int rc = initnatpmp(&session->natpmp, 0, 0);
    if (rc < 0) {
        found.error = QStringLiteral("no default gateway (%1)").arg(natPmpError(rc));
        return found;
    }
    session->open = true;
    natpmpresp_t response{};
    rc = sendpublicaddressrequest(&session->natpmp);
    if (rc >= 0)
        rc = session->await(response);
    // NATPMP_TRYAGAIN is itself negative, so it has to be tested before the general check below.
    if (rc == NATPMP_TRYAGAIN) {
        found.error = QStringLiteral("the gateway did not answer");
        return found;
    }
    if (rc < 0) {
        found.error = natPmpError(rc);
        return found;
    }
    char external[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &response.pnu.publicaddress.addr, external, sizeof external);
    sockaddr_in local{};
    socklen_t length = sizeof local;
    char localText[INET_ADDRSTRLEN] = {};
    // The library connects its socket to the gateway, so the socket's own address is the one this
    // machine uses toward the router. If it can't be read the text stays empty and the router
    // still counts as found.
    if (getsockname(session->natpmp.s, reinterpret_cast<sockaddr*>(&local), &length) == 0)
        inet_ntop(AF_INET, &local.sin_addr, localText, sizeof localText);
    found.ok = true;
    found.externalAddress = QString::fromLatin1(external);
    found.localAddress = QString::fromLatin1(localText);
    m_session = std::move(session);
    return found;
}

PortGateway::Mapped NatPmpGateway::addMapping(std::uint16_t port, int leaseSeconds)
{
    Mapped mapped;
    if (!m_session) {
        mapped.error = QStringLiteral("no router");
        return mapped;
    }
    // NAT-PMP has no lasting forwarding: "until removed" asks for a week, renewed like any.
    const int lease = leaseSeconds > 0 ? leaseSeconds : 7 * 24 * 3600;
    natpmpresp_t response{};
    int rc = sendnewportmappingrequest(&m_session->natpmp, NATPMP_PROTOCOL_TCP, port, port, lease);
    if (rc >= 0)
        rc = m_session->await(response);
    if (rc < 0) {
        mapped.error = rc == NATPMP_TRYAGAIN ? QStringLiteral("no answer") : natPmpError(rc);
        return mapped;
    }
    if (response.pnu.newportmapping.mappedpublicport != port) {
        // Callers dial the fixed port: another one is of no use, so it goes back at once.
        mapped.error = QStringLiteral("the router offered port %1 instead")
                           .arg(response.pnu.newportmapping.mappedpublicport);
        removeMapping(port);
        return mapped;
    }
    mapped.ok = true;
    // The lifetime is unsigned 32-bit; the cap keeps a huge one from turning negative as an int.
    mapped.leaseSeconds = int(std::min<quint32>(response.pnu.newportmapping.lifetime, 0x7fffffff));
    return mapped;
}

QString NatPmpGateway::removeMapping(std::uint16_t port)
{
    if (!m_session)
        return QStringLiteral("no router");
    natpmpresp_t response{};
    // A lifetime of 0 is how NAT-PMP asks for a mapping to be deleted; the outside port is then 0
    // too.
    int rc = sendnewportmappingrequest(&m_session->natpmp, NATPMP_PROTOCOL_TCP, port, 0, 0);
    if (rc >= 0)
        rc = m_session->await(response);
    if (rc == NATPMP_TRYAGAIN)
        return QStringLiteral("no answer");
    return rc < 0 ? natPmpError(rc) : QString();
}
