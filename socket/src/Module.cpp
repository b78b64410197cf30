// SPDX-License-Identifier: GPL-3.0-or-later
// The module's entry points: class objects, unloading, the message-box hook and the interface
// version. Registration is in Registration.cpp.
#include "Module.h"

#include "CWireletCtrl.h"
#include "CWireletPropPage.h"
#include "WireletExport.h"

#include <QApplication>
#include <QMessageBox>
#include <QtGlobal>

namespace wirelet {
namespace {

// Hands out reference-counted objects through class factories, counts live ones so the host can
// tell when unloading is possible, and routes message boxes. A host asks for a factory by class
// id, then has the factory create the control or the property page object. The live count and the
// handler pointer are plain module-wide variables without locking.
int g_liveObjects = 0;
MessageBoxHandler* g_handler = nullptr; // not owned

// The property page as a creatable object: shows its dialog on request.
class PropPageObject final : public Control {
public:
    // Paired with the destructor: while this object lives, the module reports that it cannot be
    // unloaded.
    PropPageObject() { ObjectCreated(); }
    HResult Invoke(int32_t dispId, std::span<const Variant>, Variant* result) override
    {
        if (dispId != DISPID_PropPageShow)
            return DISP_E_MEMBERNOTFOUND;
        AddRef(); // the dialog's loop may run a handler that releases us
        // With a host handler the page's text goes out as a message box, so no dialog of the
        // module's own is opened.
        if (HasHostMessageBoxHandler()) {
            ShowMessageBox(
                QStringLiteral(
                    "TODO: Place controls to manipulate properties of Wirelet Control on this dialog."),
                QStringLiteral("General"), MessageBoxHandler::Icon::Information);
        } else {
            CWireletPropPage page;
            page.exec();
        }
        // The caller may pass null when it wants no result.
        if (result)
            *result = Variant();
        // This may delete the object if the handler dropped the last outside reference, so nothing
        // after it may touch a member.
        Release();
        return S_OK;
    }
    void Advise(EventSink*) override {}
    uint32_t AddRef() override { return ++m_refs; }
    uint32_t Release() override
    {
        // Kept in a local because the member is gone once the object has deleted itself.
        const uint32_t refs = --m_refs;
        if (refs == 0)
            delete this;
        return refs;
    }

private:
    ~PropPageObject() override { ObjectDestroyed(); }
    uint32_t m_refs = 1;
};

// One factory class serves both class ids; the flag picks what it creates. It counts as a live
// object itself, so holding a factory alone keeps the module loaded.
class Factory final : public ClassFactory {
public:
    explicit Factory(bool page) : m_page(page) { ObjectCreated(); }
    HResult CreateInstance(Control** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        // Notices are delivered through the thread's event loop: without an application object
        // there is no socket layer to run on.
        if (!QCoreApplication::instance())
            return E_UNEXPECTED;
        // Both objects start with one reference, which passes to the caller; the factory keeps no
        // pointer to them.
        if (m_page)
            *out = new PropPageObject;
        else
            *out = new CWireletCtrl;
        return S_OK;
    }
    uint32_t AddRef() override { return ++m_refs; }
    uint32_t Release() override
    {
        const uint32_t refs = --m_refs;
        if (refs == 0)
            delete this;
        return refs;
    }

private:
    ~Factory() override { ObjectDestroyed(); }
    bool m_page;
    uint32_t m_refs = 1;
};

} // namespace

void ObjectCreated()
{
    ++g_liveObjects;
}
void ObjectDestroyed()
{
    --g_liveObjects;
}
int LiveObjects()
{
    return g_liveObjects;
}

void SetMessageBoxHandler(MessageBoxHandler* handler)
{
    // Stores the pointer only, so the handler has to outlive its use here; null brings back the
    // default behaviour.
    g_handler = handler;
}
bool HasHostMessageBoxHandler()
{
    return g_handler != nullptr;
}

void ShowMessageBox(const QString& text, const QString& title, MessageBoxHandler::Icon icon)
{
    if (g_handler) {
        g_handler->ShowMessageBox(text, title, icon);
        return;
    }
    // A QMessageBox needs a QApplication. Under a plain QCoreApplication the text goes to the log
    // instead, and the call returns without waiting.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        qWarning("%s: %s", qPrintable(title), qPrintable(text));
        return;
    }
    const QMessageBox::Icon qtIcon = icon == MessageBoxHandler::Icon::Information ? QMessageBox::Information
                                     : icon == MessageBoxHandler::Icon::Warning   ? QMessageBox::Warning
                                                                                  : QMessageBox::Critical;
    QMessageBox box(qtIcon, title, text, QMessageBox::Ok);
    // Runs a nested event loop until the user answers, so other handlers may run before this
    // returns.
    box.exec();
}

} // namespace wirelet

using namespace wirelet;

WIRELET_EXPORT HResult DllGetClassObject(const Guid* clsid, ClassFactory** out)
{
    if (!clsid || !out)
        return E_POINTER;
    *out = nullptr;
    // The factory is returned with one reference, owned by the caller. For an unknown class id the
    // out pointer stays null.
    if (*clsid == CLSID_WireletCtrl)
        *out = new Factory(false);
    else if (*clsid == CLSID_WireletPropPage)
        *out = new Factory(true);
    else
        return CLASS_E_CLASSNOTAVAILABLE;
    return S_OK;
}

WIRELET_EXPORT HResult DllCanUnloadNow()
{
    // A factory still held makes the count at least 1 and the answer S_FALSE.
    return LiveObjects() == 0 ? S_OK : S_FALSE;
}

WIRELET_EXPORT int32_t WireletInterfaceVersion()
{
    return InterfaceVersion;
}

WIRELET_EXPORT void WireletSetMessageBoxHandler(MessageBoxHandler* handler)
{
    SetMessageBoxHandler(handler);
}

// Version data of the module, readable with `strings`.
extern "C" __attribute__((visibility("default"), used)) const char WireletVersionInfo[] =
    "FileVersion=1, 0, 0, 1\nProductVersion=1, 0, 0, 1\nFileDescription=Wirelet OLE Control Module\n";
