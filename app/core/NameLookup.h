// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

// Looking a host name up without waiting, beside a dial. It goes through Qt Network, kept in a
// module of its own that the first dial by name loads: Qt Network and the libraries it pulls in
// cost every start about two milliseconds, which a start that dials no name need not pay.
struct NameLookup {
    enum class Result { Found, NotFound, Failed };
    // addresses: what the name stands for, IPv4 and IPv6 alike ("192.0.2.7", "2001:db8::7").
    using Done = std::function<void(Result, const QStringList& addresses, const QString& why)>;

    // done runs later on this thread with the outcome, unless context is gone by then.
    void (*lookUp)(const QString& name, QObject* context, Done done);

    // The module, loaded on the first call through its one export, velnaro_name_lookup_module;
    // null, with why in *error, where it cannot be loaded.
    static const NameLookup* get(QString* error = nullptr);
};
