// SPDX-License-Identifier: GPL-3.0-or-later
// The module's one entry: host-name look-ups through Qt Network.
#include "NameLookupEntry.h"

#include <ModuleInterface.h>
#include <NameLookup.h>

Answer::Answer(const QString& name, QObject* context, NameLookup::Done done)
    : QObject(context), m_done(std::move(done))
{
    // The slot by name: this Qt frees a functor handed to lookupHost only when its result
    // reaches a live receiver, so one still running at exit or past its receiver leaked.
    QHostInfo::lookupHost(name, this, SLOT(arrived(QHostInfo)));
}

void Answer::arrived(const QHostInfo& info)
{
    using R = NameLookup::Result;
    const R result = info.error() == QHostInfo::NoError        ? R::Found
                     : info.error() == QHostInfo::HostNotFound ? R::NotFound
                                                               : R::Failed;
    QStringList addresses;
    for (const QHostAddress& a : info.addresses())
        addresses << a.toString();
    const auto done = std::move(m_done);
    deleteLater();
    done(result, addresses, info.errorString());
}

VELNARO_MODULE_EXPORT int32_t velnaro_module_version()
{
    return NameLookup::InterfaceVersion;
}

VELNARO_MODULE_EXPORT const void* velnaro_name_lookup_module()
{
    static const NameLookup module{
        [](const QString& name, QObject* context, NameLookup::Done done) {
            new Answer(name, context, std::move(done)); // a child of context, gone with it
        },
    };
    return &module;
}
