// SPDX-License-Identifier: GPL-3.0-or-later
#include "IncomingCalls.h"

#include "NameLookup.h"
#include "ProgramState.h"

#include <LogSink.h>
#include <SettingsStore.h>

#include <QPointer>
#include <QTimer>

IncomingCalls::IncomingCalls(SettingsStore& settings, ProgramState& state, LogSink& log, QObject* parent)
    : QObject(parent), m_settings(settings), m_state(state), m_log(log)
{
    m_clock.start();
    // From the event loop: the names are known by the time the first caller knocks.
    QTimer::singleShot(0, this, [this] {
        refresh();
        lookUpNames();
    });
}

void IncomingCalls::refresh()
{
    m_gate.setPolicy(IncomingCallGate::policyFrom(
        m_settings.GetSetting(QStringLiteral("Startup"), QString::fromLatin1(IncomingCallGate::SettingKey),
                              QStringLiteral("everyone"))));
    QStringList entries;
    for (const auto& [key, value] : m_settings.GetAllSettings(QStringLiteral("AddBook")))
        entries.append(value);
    m_gate.setAddressBook(entries);
}

void IncomingCalls::lookUpNames()
{
    if (m_gate.policy() != IncomingCallGate::Policy::AddressBook || m_gate.names().isEmpty())
        return; // nothing to match, and the look-up module is not loaded for nothing
    QString why;
    const NameLookup* names = NameLookup::get(&why);
    if (!names) {
        if (!m_toldNoLookUp)
            m_log.LogMessage(QStringLiteral("The address book's names cannot be looked up (%1): only callers "
                                            "at its addresses ring")
                                 .arg(why));
        m_toldNoLookUp = true;
        return;
    }
    const qint64 now = m_clock.elapsed();
    for (const QString& name : m_gate.names()) {
        if (m_pending.contains(name) || (m_askedAt.contains(name) && now - m_askedAt[name] < LookUpAgainMs))
            continue;
        m_pending.insert(name);
        m_askedAt[name] = now;
        names->lookUp(name, this,
                      [this, name](NameLookup::Result result, const QStringList& addresses, const QString&) {
                          m_pending.remove(name);
                          // A failed look-up keeps what the last good one gave.
                          if (result != NameLookup::Result::Failed)
                              m_gate.setNameAddresses(name, addresses);
                          emit namesLookedUp();
                      });
    }
}

IncomingCallGate::Decision IncomingCalls::knock(const QString& address)
{
    refresh();
    const IncomingCallGate::Decision decision = m_gate.knock(address, m_clock.elapsed(), m_state.AnsweringOn);
    if (!decision.logLine.isEmpty())
        m_log.LogMessage(decision.logLine);
    if (decision.verdict != IncomingCallGate::Verdict::TooOften)
        lookUpNames(); // for the next knock; this one is decided on what is known
    return decision;
}
