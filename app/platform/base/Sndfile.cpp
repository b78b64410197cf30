// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sndfile.h"

#include <QLibrary>

namespace {

const SndfileCalls Missing{
    [](const char*, int, SF_INFO*) -> SNDFILE* { return nullptr; },
    [](SF_VIRTUAL_IO*, int, SF_INFO*, void*) -> SNDFILE* { return nullptr; },
    [](SNDFILE*) { return 0; },
    [](SNDFILE*, float*, sf_count_t) -> sf_count_t { return 0; },
    [](SNDFILE*, const short*, sf_count_t) -> sf_count_t { return 0; },
    [](SNDFILE*, int, void*, int) { return 0; },
    [](SNDFILE*) -> const char* { return "libsndfile.so.1 could not be loaded"; },
};

SndfileCalls load()
{
    QLibrary library(QStringLiteral("sndfile"), 1); // stays loaded after this goes
    SndfileCalls calls{};
    auto find = [&library](const char* name, auto& slot) {
        // The cast takes its type from the field being filled, so each symbol gets the signature
        // declared in SndfileCalls.
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(library.resolve(name));
        return slot != nullptr;
    };
    // All or nothing: the chain stops at the first missing symbol, and a partly filled table is
    // never returned.
    if (find("sf_open", calls.sf_open) && find("sf_open_virtual", calls.sf_open_virtual) &&
        find("sf_close", calls.sf_close) && find("sf_readf_float", calls.sf_readf_float) &&
        find("sf_write_short", calls.sf_write_short) && find("sf_command", calls.sf_command) &&
        find("sf_strerror", calls.sf_strerror))
        return calls;
    qWarning("libsndfile could not be loaded: %s", qPrintable(library.errorString()));
    return Missing;
}

} // namespace

const SndfileCalls& Sndfile()
{
    // Initialised on the first call only, so a failed load is not tried again.
    static const SndfileCalls calls = load();
    return calls;
}
