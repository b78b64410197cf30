// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

// Looking a host name up without waiting, beside a dial. It goes through Qt Network, kept in a
// module of its own that the first dial by name loads: Qt Network and the libraries it pulls in
// cost every start about two milliseconds, which a start that dials no name need not pay.
struct NameLookup {
    // Bumped whenever this table changes; the loader refuses a module built for another one.
    static constexpr int32_t InterfaceVersion = 1;

    enum class Result { Found, NotFound, Failed };
    // addresses: what the name stands for, IPv4 and IPv6 alike ("192.0.2.7", "2001:db8::7").
    using Done = std::function<void(Result, const QStringList& addresses, const QString& why)>;

    // done runs later on this thread with the outcome, unless context is gone by then.
    void (*lookUp)(const QString& name, QObject* context, Done done);

    // The module, loaded on the first call through its entry, velnaro_name_lookup_module, once
    // its version is checked; null, with why in *error, where it cannot be loaded or is refused.
    static const NameLookup* get(QString* error = nullptr);
};
