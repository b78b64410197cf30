// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>

// Who may ring: for each caller knocking on the control port, by its address, whether it rings,
// is taken by the answering machine alone, or is closed; and how often one address may knock.
// Plain class: the address, the time and whether the answering machine is on go in, a decision
// comes out; the call lifecycle acts on it.
//
// The address book holds names or addresses. A caller matches an entry that is its address, or
// a name whose latest look-up gave its address; names are never looked up here (the owner feeds
// the results in), and a caller's own name is never asked for: it is the caller's to choose.
//
// The rate: each address has a bucket that fills by one per knock and drains RateLimit per
// RateWindowMs; a knock that finds it full is closed without ringing. The first such knock
// after the address was quiet for a window says so in one line; the rest of the burst is silent.
class IncomingCallGate {
public:
    enum class Policy { Everyone, AddressBook, Nobody };
    // The [Startup] key and its values.
    static constexpr auto SettingKey = "AcceptFrom";
    static Policy policyFrom(const QString& setting); // anything unknown is "everyone"
    static QString settingOf(Policy policy);

    static constexpr int RateLimit = 10;
    static constexpr int64_t RateWindowMs = 60000;
    // Addresses remembered at most; quiet ones go first.
    static constexpr int MaxTracked = 1024;

    enum class Verdict {
        Ring,         // the call is answered as always
        MessagesOnly, // answered without ringing, for the answering machine only
        Refused,      // closed: not someone this side takes calls from
        TooOften,     // closed: the address knocks faster than the rate
    };
    struct Decision {
        Verdict verdict = Verdict::Ring;
        QString logLine; // for System Messages; empty: nothing to say
    };

    void setPolicy(Policy policy) { m_policy = policy; }
    Policy policy() const { return m_policy; }
    // The address book's entries as stored (blanks around them ignored).
    void setAddressBook(const QStringList& entries);
    // The entries that are names, in the book's order (lower case).
    const QStringList& names() const { return m_names; }
    // What a look-up of name gave (replaces the earlier result).
    void setNameAddresses(const QString& name, const QStringList& addresses);

    Decision knock(const QString& address, int64_t nowMs, bool answeringOn);
    bool inAddressBook(const QString& address) const;

    // An address in one form whatever its spelling: IPv4 and IPv4-mapped IPv6 alike, brackets
    // and a zone dropped; empty when text is no address.
    static QByteArray addressKey(const QString& text);

private:
    struct Bucket {
        double level = 0;
        int64_t last = 0;
        int64_t lastRefused = 0;
        bool refusedOnce = false;
    };
    bool overRate(const QByteArray& key, int64_t nowMs, bool* newBurst);
    void prune(int64_t nowMs);

    Policy m_policy = Policy::Everyone;
    QSet<QByteArray> m_addresses;                // entries that are addresses
    QStringList m_names;                         // entries that are names
    QHash<QString, QSet<QByteArray>> m_resolved; // name -> its addresses
    QHash<QByteArray, Bucket> m_buckets;
};
