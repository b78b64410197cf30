// SPDX-License-Identifier: GPL-3.0-or-later
#include "IncomingCallGate.h"

#include <algorithm>
#include <cstring>

#include <arpa/inet.h>

// Decides what happens to a caller from its address, the policy, the address book and how often it
// has knocked. Addresses are compared as the 16-byte keys addressKey makes, so the book, the
// look-up results and the rate buckets agree on spelling. knock charges the rate first and asks
// the policy only if there was room. setAddressBook must know a name before setNameAddresses will
// take its addresses.
IncomingCallGate::Policy IncomingCallGate::policyFrom(const QString& setting)
{
    const QString s = setting.trimmed().toLower();
    if (s == u"addressbook")
        return Policy::AddressBook;
    if (s == u"nobody")
        return Policy::Nobody;
    return Policy::Everyone;
}

QString IncomingCallGate::settingOf(Policy policy)
{
    // Everyone leaves the switch for the last return, so a value outside the enum also reads as
    // "everyone", the same fallback policyFrom has.
    switch (policy) {
    case Policy::AddressBook:
        return QStringLiteral("addressbook");
    case Policy::Nobody:
        return QStringLiteral("nobody");
    case Policy::Everyone:
        break;
    }
    return QStringLiteral("everyone");
}

QByteArray IncomingCallGate::addressKey(const QString& text)
{
    QByteArray bytes = text.trimmed().toLatin1();
    if (bytes.startsWith('[') && bytes.endsWith(']'))
        bytes = bytes.mid(1, bytes.size() - 2);
    // Brackets go first: cutting at "%" earlier would take the closing bracket along, and the
    // opening one would then stay and spoil the parse.
    if (const qsizetype zone = bytes.indexOf('%'); zone >= 0)
        bytes.truncate(zone);
    unsigned char v6[16] = {};
    in_addr v4{};
    if (inet_pton(AF_INET, bytes.constData(), &v4) == 1) {
        // As ::ffff:a.b.c.d, the form an IPv4 caller of an IPv6 socket has.
        v6[10] = v6[11] = 0xff;
        std::memcpy(v6 + 12, &v4, 4);
    } else if (inet_pton(AF_INET6, bytes.constData(), v6) != 1) {
        return {};
    }
    return QByteArray(reinterpret_cast<const char*>(v6), 16);
}

void IncomingCallGate::setAddressBook(const QStringList& entries)
{
    m_addresses.clear();
    m_names.clear();
    for (const QString& entry : entries) {
        const QString text = entry.trimmed();
        if (text.isEmpty())
            continue;
        const QByteArray key = addressKey(text);
        // Whatever does not parse as an address is kept as a name, once, however often and in
        // whatever case it is entered.
        if (!key.isEmpty())
            m_addresses.insert(key);
        else if (!m_names.contains(text.toLower()))
            m_names.append(text.toLower());
    }
    // A name no longer in the book no longer lets anyone in.
    for (auto it = m_resolved.begin(); it != m_resolved.end();)
        it = m_names.contains(it.key()) ? std::next(it) : m_resolved.erase(it);
}

void IncomingCallGate::setNameAddresses(const QString& name, const QStringList& addresses)
{
    const QString lower = name.trimmed().toLower();
    // A result can arrive after its name has left the book; storing it would let that name's
    // addresses in again.
    if (!m_names.contains(lower))
        return;
    QSet<QByteArray>& keys = m_resolved[lower];
    keys.clear();
    for (const QString& a : addresses)
        if (const QByteArray key = addressKey(a); !key.isEmpty())
            keys.insert(key);
}

bool IncomingCallGate::inAddressBook(const QString& address) const
{
    const QByteArray key = addressKey(address);
    if (key.isEmpty())
        return false;
    if (m_addresses.contains(key))
        return true;
    return std::any_of(m_resolved.cbegin(), m_resolved.cend(),
                       [&key](const QSet<QByteArray>& keys) { return keys.contains(key); });
}

bool IncomingCallGate::overRate(const QByteArray& key, int64_t nowMs, bool* newBurst)
{
    // Prune before taking the reference below, since erasing could invalidate it. Known addresses
    // need no new place, so they never cause a prune.
    if (!m_buckets.contains(key) && m_buckets.size() >= MaxTracked)
        prune(nowMs);
    Bucket& b = m_buckets[key];
    // Ten per 60000 ms is one knock drained every 6 seconds: 12 seconds after the last knock, a
    // level of 5 is down to 3. A clock that steps back drains nothing.
    const double drained = double(std::max<int64_t>(0, nowMs - b.last)) * RateLimit / double(RateWindowMs);
    b.level = std::max(0.0, b.level - drained);
    b.last = nowMs;
    // From empty, ten knocks at once pass and the eleventh is refused. A refused knock adds
    // nothing, so a steady caller still gets one through about every 6 seconds.
    if (b.level + 1 <= RateLimit) {
        b.level += 1;
        return false;
    }
    // Full stays full while the knocks go on; quiet for a window, the next burst is told again.
    *newBurst = !b.refusedOnce || nowMs - b.lastRefused >= RateWindowMs;
    b.refusedOnce = true;
    b.lastRefused = nowMs;
    return true;
}

void IncomingCallGate::prune(int64_t nowMs)
{
    // Forget addresses whose buckets have drained and whose last burst is a window old.
    for (auto it = m_buckets.begin(); it != m_buckets.end();) {
        const Bucket& b = it.value();
        // The time the level needs to reach zero: a level of 3 takes 18000 ms. A bucket that far
        // drained limits no differently from a new one.
        const bool drained = b.level * RateWindowMs / RateLimit <= double(nowMs - b.last);
        // Dropping a bucket sooner would lose lastRefused, and the same burst would be logged
        // again.
        const bool quiet = !b.refusedOnce || nowMs - b.lastRefused >= RateWindowMs;
        it = drained && quiet ? m_buckets.erase(it) : std::next(it);
    }
    // Still full (many addresses at once): the one that knocked longest ago goes.
    while (m_buckets.size() >= MaxTracked) {
        // A linear search, run only when the table is full and a new address knocks. It stops one
        // below MaxTracked, leaving room for that address.
        auto oldest = std::min_element(m_buckets.begin(), m_buckets.end(),
                                       [](const Bucket& a, const Bucket& b) { return a.last < b.last; });
        m_buckets.erase(oldest);
    }
}

IncomingCallGate::Decision IncomingCallGate::knock(const QString& address, int64_t nowMs, bool answeringOn)
{
    QByteArray key = addressKey(address);
    if (key.isEmpty())
        key = address.toLatin1(); // still counted, under what the transport said
    bool newBurst = false;
    // Before the policy, so callers the policy would refuse fill their buckets too, and their
    // refusal lines are limited with them.
    if (overRate(key, nowMs, &newBurst))
        return {Verdict::TooOften,
                newBurst ? QStringLiteral("Calls from %1 come more often than %2 a minute: they are closed "
                                          "without ringing until they slow down")
                               .arg(address)
                               .arg(RateLimit)
                         : QString()};
    switch (m_policy) {
    case Policy::Everyone:
        // The default Decision: Ring, with nothing to log.
        return {};
    case Policy::AddressBook:
        if (inAddressBook(address))
            return {};
        return {Verdict::Refused,
                QStringLiteral("Call from %1 refused: not in the address book").arg(address)};
    case Policy::Nobody:
        // Only this policy looks at answeringOn; the address book refuses a stranger even when the
        // machine is on.
        if (answeringOn)
            return {Verdict::MessagesOnly,
                    QStringLiteral("Call from %1 taken by the answering machine only").arg(address)};
        return {Verdict::Refused,
                QStringLiteral("Call from %1 refused: calls are taken from nobody and the answering machine "
                               "is off")
                    .arg(address)};
    }
    return {};
}
