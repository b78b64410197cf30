// SPDX-License-Identifier: GPL-3.0-or-later
#include "PortMapper.h"

#include "ExternalAddress.h"
#include "LogSink.h"

#include <QStringList>

#include <algorithm>

namespace {

// Keeps TCP ports forwarded by the router without blocking the event thread. start(), stop() and
// the renewal timer post requests to a Worker on its own thread; its Report comes back as a queued
// call to finished(), which hands it to opened(), renewed() or closed(). Those run on the mapper's
// thread and check m_state first, since the state may have moved on while the router was asked. A
// second timer bounds how long opening and closing may take. Only the Worker touches the gateway
// and the list of held ports.
const QString Prefix = QStringLiteral("Port mapping: ");

// "6001, 5999 and 6000"
template <typename Ports> QString portList(const Ports& ports)
{
    QStringList texts;
    for (const auto port : ports)
        texts << QString::number(port);
    // Fewer than two need no "and"; returning here also keeps takeLast() from an empty list.
    if (texts.size() < 2)
        return texts.join(QString());
    const QString last = texts.takeLast();
    return texts.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

// Two ports without an answer read "5999 (no answer), 6000 (no answer)".
QString refusals(const std::vector<std::pair<std::uint16_t, QString>>& refused)
{
    QStringList texts;
    for (const auto& [port, why] : refused)
        texts << QStringLiteral("%1 (%2)").arg(port).arg(why);
    return texts.join(QStringLiteral(", "));
}

} // namespace

// The mapping thread's side: the gateway, and which ports it forwards for us. Each request runs
// to its end before the next, in the order posted.
class PortMapper::Worker : public QObject {
public:
    explicit Worker(std::unique_ptr<PortGateway> gateway) : m_gateway(std::move(gateway)) {}

    Report run(Report::Kind kind, int leaseSeconds)
    {
        Report report;
        report.kind = kind;
        switch (kind) {
        case Report::Kind::Open:
            report.found = m_gateway->discover();
            if (report.found.ok)
                addAll(report, leaseSeconds);
            break;
        case Report::Kind::Renew:
            addAll(report, leaseSeconds);
            // One port renewed is enough to keep the router; only when none was does the search
            // start again. The report is emptied first so that it carries the refusals of the
            // second attempt alone.
            if (report.ports.empty()) {
                // A router that restarted or changed its address: look for it afresh.
                report = Report{};
                report.kind = kind;
                report.found = m_gateway->discover();
                if (report.found.ok)
                    addAll(report, leaseSeconds);
            }
            break;
        case Report::Kind::Close:
            // In a Close report, ports lists those whose forwarding has ended, and refused those
            // the router did not remove.
            for (const std::uint16_t port : m_held) {
                const QString error = m_gateway->removeMapping(port);
                if (error.isEmpty())
                    report.ports.push_back(port);
                else
                    report.refused.emplace_back(port, error);
            }
            // Ports that could not be removed are forgotten too, so a later Close does not ask for
            // them again.
            m_held.clear();
            break;
        }
        return report;
    }

private:
    // Tries all ports even after a refusal, so some may be forwarded while others are not. The
    // report gets the shortest limited lease, because one renewal serves them all: leases of 3600,
    // 0 and 1800 s give 1800, and 0 remains only if no granted lease has an end.
    void addAll(Report& report, int leaseSeconds)
    {
        int shortest = 0;
        for (const std::uint16_t port : Ports) {
            const PortGateway::Mapped mapped = m_gateway->addMapping(port, leaseSeconds);
            if (!mapped.ok) {
                report.refused.emplace_back(port, mapped.error);
                continue;
            }
            report.ports.push_back(port);
            // Renewals come through here again, so a port already held is not listed twice. A
            // failed renewal leaves it listed, and Close still asks for its removal.
            if (std::find(m_held.begin(), m_held.end(), port) == m_held.end())
                m_held.push_back(port);
            if (mapped.leaseSeconds > 0 && (shortest == 0 || mapped.leaseSeconds < shortest))
                shortest = mapped.leaseSeconds;
        }
        report.leaseSeconds = shortest;
    }

    std::unique_ptr<PortGateway> m_gateway;
    std::vector<std::uint16_t> m_held;
};

PortMapper::PortMapper(std::unique_ptr<PortGateway> gateway, LogSink& log, ExternalAddress& external,
                       QObject* parent)
    : QObject(parent), m_log(log), m_external(external),
      m_worker(std::make_unique<Worker>(std::move(gateway)))
{
    m_thread.setObjectName(QStringLiteral("PortMapper"));
    // Calls invoked on the worker now run on m_thread, one after another. An object with a parent
    // could not be moved, so the worker has none.
    m_worker->moveToThread(&m_thread);
    m_renew.setSingleShot(true);
    connect(&m_renew, &QTimer::timeout, this, [this] { post(Report::Kind::Renew); });
    m_answerLimit.setSingleShot(true);
    connect(&m_answerLimit, &QTimer::timeout, this, &PortMapper::answerLate);
    m_thread.start();
}

// Waits for the thread to end but posts no removal; ending the forwardings is up to an earlier
// stop().
PortMapper::~PortMapper()
{
    m_thread.quit();
    m_thread.wait();
}

void PortMapper::setTimes(int leaseSeconds, int answerLimitMs, int retryMs)
{
    m_leaseSeconds = leaseSeconds;
    m_answerLimitMs = answerLimitMs;
    m_retryMs = retryMs;
}

int PortMapper::renewDelayMs(int leaseSeconds)
{
    // Half way through, as DHCP does: time for one more try before the lease runs out.
    return leaseSeconds > 0 ? int(std::min<qint64>(qint64(leaseSeconds) * 500, 0x7fffffff)) : -1;
}

void PortMapper::start()
{
    switch (m_state) {
    case State::Off:
    case State::Failed:
        m_renewFailureLogged = false;
        setState(State::Opening);
        post(Report::Kind::Open);
        break;
    case State::Closing:
        // Opening has to wait for the removal; closed() or answerLate() starts again once that is
        // settled.
        m_restart = true;
        break;
    case State::Opening:
    case State::Mapped:
        break;
    }
}

void PortMapper::stop()
{
    // Withdraws a start() that was waiting for the closing to end.
    m_restart = false;
    switch (m_state) {
    case State::Off:
    case State::Closing:
        return;
    case State::Opening:
    case State::Mapped:
    case State::Failed:
        // Queued behind a request still running, so whatever it forwarded is removed too.
        m_renew.stop();
        // Failed closes as well: after answerLate() gave up, the Open request may still be running
        // and may yet forward ports.
        setState(State::Closing);
        post(Report::Kind::Close);
        break;
    }
}

void PortMapper::post(Report::Kind kind)
{
    // Renewals have no time limit here, as answerLate() acts only while opening or closing.
    if (kind != Report::Kind::Renew)
        m_answerLimit.start(m_answerLimitMs);
    Worker* worker = m_worker.get();
    // Copied on this thread, so the worker never reads a member that setTimes() may be changing.
    const int lease = m_leaseSeconds;
    // The destructor ends the thread before the mapper goes, so the answer finds it alive.
    QMetaObject::invokeMethod(
        worker,
        [this, worker, kind, lease] {
            const Report report = worker->run(kind, lease);
            QMetaObject::invokeMethod(
                this, [this, report] { finished(report); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void PortMapper::finished(const Report& report)
{
    switch (report.kind) {
    case Report::Kind::Open:
        opened(report);
        break;
    case Report::Kind::Renew:
        renewed(report);
        break;
    case Report::Kind::Close:
        closed(report);
        break;
    }
}

void PortMapper::opened(const Report& report)
{
    if (m_state != State::Opening)
        return; // stopped meanwhile, or given up on: the removal queued after it follows
    m_answerLimit.stop();
    if (!report.found.ok) {
        m_log.LogMessage(Prefix +
                         QStringLiteral("no router answered (%1). Callers outside reach this machine only if "
                                        "TCP ports %2 are forwarded to it by hand.")
                             .arg(report.found.error, portList(Ports)));
        setState(State::Failed);
        return;
    }
    if (report.ports.empty()) {
        m_log.LogMessage(Prefix + QStringLiteral("the router (%1) refused every port: %2.")
                                      .arg(report.found.protocol, refusals(report.refused)));
        setState(State::Failed);
        return;
    }
    m_log.LogMessage(
        Prefix +
        QStringLiteral("the router (%1) forwards TCP ports %2 of %3 to this machine (%4), %5.")
            .arg(report.found.protocol, portList(report.ports), report.found.externalAddress,
                 report.found.localAddress,
                 report.leaseSeconds > 0
                     ? QStringLiteral("renewed before each lease of %1 s ends").arg(report.leaseSeconds)
                     : QStringLiteral("until they are removed")));
    if (!report.refused.empty())
        m_log.LogMessage(Prefix + QStringLiteral("the router refused %1.").arg(refusals(report.refused)));
    // Set before the state changes, so whoever hears of Mapped can already read the address.
    m_external.set(report.found.externalAddress);
    setState(State::Mapped);
    scheduleRenewal(report.leaseSeconds);
}

void PortMapper::renewed(const Report& report)
{
    // A renewal overtaken by stop() is ignored; the Close queued behind it removes what it
    // renewed.
    if (m_state != State::Mapped)
        return;
    if (report.ports.empty()) {
        // Logged once per run of failures, not at each retry. The reason is the list of refusals
        // when the router was found or refused something, otherwise the error of the search.
        if (!m_renewFailureLogged)
            m_log.LogMessage(Prefix +
                             QStringLiteral("the router did not renew the forwarding (%1); trying again "
                                            "every %2 s.")
                                 .arg(report.found.ok || !report.refused.empty() ? refusals(report.refused)
                                                                                 : report.found.error)
                                 .arg(m_retryMs / 1000.0));
        m_renewFailureLogged = true;
        m_renew.start(m_retryMs);
        return;
    }
    if (m_renewFailureLogged)
        m_log.LogMessage(
            Prefix + QStringLiteral("the router forwards TCP ports %1 again.").arg(portList(report.ports)));
    m_renewFailureLogged = false;
    // found is filled only when the renewal had to search again; after a plain renewal the address
    // stays as it was.
    if (report.found.ok)
        m_external.set(report.found.externalAddress);
    scheduleRenewal(report.leaseSeconds);
}

void PortMapper::closed(const Report& report)
{
    if (m_state != State::Closing)
        return;
    m_answerLimit.stop();
    if (!report.ports.empty())
        m_log.LogMessage(
            Prefix +
            QStringLiteral("the router no longer forwards TCP ports %1.").arg(portList(report.ports)));
    if (!report.refused.empty())
        m_log.LogMessage(Prefix +
                         QStringLiteral("the router did not remove %1; it drops them when their lease ends.")
                             .arg(refusals(report.refused)));
    m_external.set(QString());
    setState(State::Off);
    // Sent even when a restart is waiting, and before it, so listeners see the closing finished
    // before Opening begins.
    emit stopped();
    if (m_restart) {
        m_restart = false;
        start();
    }
}

// Gives up waiting, though the request itself goes on in the worker. Its report then usually meets
// another state and is ignored.
void PortMapper::answerLate()
{
    const QString seconds = QString::number(m_answerLimitMs / 1000.0);
    if (m_state == State::Opening) {
        m_log.LogMessage(Prefix +
                         QStringLiteral("the router did not answer within %1 s. Callers outside reach this "
                                        "machine only if TCP ports %2 are forwarded to it by hand.")
                             .arg(seconds, portList(Ports)));
        setState(State::Failed);
    } else if (m_state == State::Closing) {
        m_log.LogMessage(
            Prefix +
            QStringLiteral(
                "the router did not answer within %1 s; it drops the forwarding when its lease ends.")
                .arg(seconds));
        m_external.set(QString());
        setState(State::Off);
        emit stopped();
        if (m_restart) {
            m_restart = false;
            start();
        }
    }
}

void PortMapper::setState(State state)
{
    if (state == m_state)
        return;
    // Stored before the signal, so a slot that asks for the state gets the new one.
    m_state = state;
    emit stateChanged(state);
}

void PortMapper::scheduleRenewal(int leaseSeconds)
{
    const int delay = renewDelayMs(leaseSeconds);
    // The timer is single-shot, so each successful renewal has to set it anew; a lease without end
    // leaves it alone.
    if (delay >= 0)
        m_renew.start(delay);
}
