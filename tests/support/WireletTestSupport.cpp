// SPDX-License-Identifier: GPL-3.0-or-later
#include "WireletTestSupport.h"

// Creates a control through the module's class factory, passes calls to it by dispatch id and
// records the events it raises. Ctrl advises its own probe as the event sink on construction and
// withdraws it before releasing the control. Once released, or if creation failed, calls return a
// default Variant.
extern "C" wirelet::HResult DllGetClassObject(const wirelet::Guid* clsid, wirelet::ClassFactory** out);

namespace wirelet::test {

void Probe::OnEvent(int32_t eventId, std::span<const Variant> args)
{
    const Event event{eventId, std::vector<Variant>(args.begin(), args.end())};
    // Stored before the hook runs, so a hook that counts events sees its own; it gets the local
    // copy, which stays valid if it clears the list.
    if (keep)
        events.push_back(event);
    if (auto it = hooks.find(eventId); it != hooks.end() && it->second) {
        const auto hook = it->second; // the hook may replace itself
        hook(event);
    }
}

int Probe::count(int32_t eventId) const
{
    int n = 0;
    for (const Event& e : events)
        n += e.id == eventId;
    return n;
}

const Probe::Event* Probe::last(int32_t eventId) const
{
    for (auto it = events.rbegin(); it != events.rend(); ++it)
        if (it->id == eventId)
            return &*it;
    return nullptr;
}

Ctrl::Ctrl()
{
    ClassFactory* factory = nullptr;
    if (DllGetClassObject(&CLSID_WireletCtrl, &factory) == S_OK && factory) {
        factory->CreateInstance(&control);
        factory->Release();
    }
    if (control)
        control->Advise(&probe);
}

Ctrl::~Ctrl()
{
    release();
}

void Ctrl::release()
{
    if (!control)
        return;
    Control* c = control;
    // Cleared before the calls below, so a nested release() returns at once and the reference is
    // given up only once.
    control = nullptr;
    c->Advise(nullptr);
    c->Release();
}

Variant Ctrl::call(int32_t dispId, std::initializer_list<Variant> args)
{
    Variant result;
    if (control) {
        const std::vector<Variant> list(args);
        control->Invoke(dispId, list, &result);
    }
    return result;
}

bool Ctrl::Connect(int port, const QString& address)
{
    return call(DISPID_Connect, {Variant(address), Variant(int32_t(port))}).toBool();
}

} // namespace wirelet::test
