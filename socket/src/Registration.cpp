// SPDX-License-Identifier: GPL-3.0-or-later
// Self-registration into the per-user component registry: the type library's description of
// both interfaces, then the control and property page classes.
#include "ErrorTable.h"
#include "WireletExport.h"

#include <wirelet/registry.h>
#include <wirelet/wirelet.h>

#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include <dlfcn.h>

namespace wirelet {
namespace {

// Writes and removes this module's entries in an INI-format component registry. Registration first
// finds the module's own file path, then stores the type library with its two interfaces, and
// after that the two classes with their ProgID keys. Each of the two stages ends with a sync whose
// status decides whether the next one runs. Removal goes through the same stages in the same
// order, using the same group-name helpers, so both sides agree on the keys.
struct Member {
    int32_t id;
    const char* signature;
};

// Descriptive text only: these signatures are stored under their dispatch numbers and do not drive
// any call here. A change to a member's id or parameters has to be repeated here by hand, or the
// registry will describe a different interface.
constexpr Member kMethods[] = {
    {DISPID_Connect, "Boolean Connect(String Address, Long Port)"},
    {DISPID_IsConnected, "Boolean IsConnected()"},
    {DISPID_CloseSocket, "void CloseSocket()"},
    {DISPID_GetSendBuffer, "Long GetSendBuffer()"},
    {DISPID_SetSendBuffer, "Boolean SetSendBuffer(Long Size)"},
    {DISPID_GetReceiveBuffer, "Long GetReceiveBuffer()"},
    {DISPID_SetReceiveBuffer, "Boolean SetReceiveBuffer(Long Size)"},
    {DISPID_HostAddress, "String HostAddress()"},
    {DISPID_HostName, "String HostName()"},
    {DISPID_RemoteName, "String RemoteName()"},
    {DISPID_RemoteAddress, "String RemoteAddress()"},
    {DISPID_BytesReceived, "Long BytesReceived()"},
    {DISPID_Send, "Long Send(Variant Buffer, Long Length)"},
    {DISPID_Receive, "Variant Receive(Integer Type)"},
    {DISPID_Listen, "Boolean Listen(Long Port)"},
    {DISPID_Accept, "Boolean Accept()"},
    {DISPID_ReuseAddress, "void ReuseAddress()"},
    {DISPID_IsListening, "Boolean IsListening()"},
    {DISPID_GetStreamOption, "Boolean GetStreamOption()"},
    {DISPID_SetStreamOption, "Boolean SetStreamOption()"},
    {DISPID_SocketDebug, "Boolean SocketDebug(Boolean Option)"},
    {DISPID_SetUrgent, "void SetUrgent(Boolean Flag)"},
    {DISPID_Blocking, "void Blocking(Boolean IsBlocking)"},
    {DISPID_AboutBox, "void AboutBox()"},
};

// The same kind of list for the event interface; parameter names are part of the stored text.
constexpr Member kEvents[] = {
    {EVENTID_Connected, "void Connected()"},
    {EVENTID_Closed, "void Closed()"},
    {EVENTID_OnError, "void OnError(Long Err, String ErrMsg)"},
    {EVENTID_OnSend, "void OnSend()"},
    {EVENTID_ConnectionRequest, "void ConnectionRequest()"},
    {EVENTID_OnReceive, "void OnReceive(Long DaraLength, Boolean Urgent)"},
};

// OLEMISC: recompose on resize, cannot link inside, inside-out, activate when visible,
// invisible at run time, set client site first.
constexpr uint32_t kMiscStatus = 0x20591;

// Finds the file this code was loaded from, or gives an empty string, which makes type library
// registration fail before it writes anything.
QString modulePath()
{
    // Passing the address of a function in this module makes dladdr report this library and not
    // the host program.
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&modulePath), &info) == 0 || !info.dli_fname)
        return QString();
    // The loader may report a relative path, which would mean something else to a process with
    // another working directory.
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absoluteFilePath();
}

QString typeLibGroup()
{
    return QStringLiteral("TypeLib-") + guidToString(LIBID_WireletLib);
}
QString interfaceGroup(const Guid& iid)
{
    return QStringLiteral("Interface-") + guidToString(iid);
}

// QSettings buffers its writes, so an error shows only after sync has tried to write the file.
// Without the sync, a failure could pass unnoticed until the destructor.
bool saved(QSettings& reg)
{
    reg.sync();
    return reg.status() == QSettings::NoError;
}

// Call this with no group open on reg: beginGroup nests, so an open group would become a prefix of
// the interface's keys. The member range is half-open, with end one past the last entry.
void writeInterface(QSettings& reg, const Guid& iid, const char* name, const Member* begin, const Member* end)
{
    reg.beginGroup(interfaceGroup(iid));
    reg.setValue(QStringLiteral("Name"), QString::fromLatin1(name));
    reg.setValue(QStringLiteral("Kind"), QStringLiteral("dispinterface"));
    reg.setValue(QStringLiteral("TypeLib"), guidToString(LIBID_WireletLib));
    // The slash puts each signature in a Members subgroup keyed by its decimal id, so a member
    // with id 5 would be stored as Members/5.
    for (const Member* m = begin; m != end; ++m)
        reg.setValue(QStringLiteral("Members/%1").arg(m->id), QString::fromLatin1(m->signature));
    reg.endGroup();
}

bool registerTypeLib(QSettings& reg, const QString& library)
{
    // Checked before the first write, so an unknown library path leaves no partial entry from this
    // step.
    if (library.isEmpty())
        return false;
    reg.beginGroup(typeLibGroup());
    reg.setValue(QStringLiteral("Name"), QStringLiteral("WireletLib"));
    reg.setValue(QStringLiteral("Version"), QStringLiteral("1.0"));
    reg.setValue(QStringLiteral("Description"), QStringLiteral("Wirelet OLE Control Module"));
    reg.setValue(QStringLiteral("Library"), library);
    reg.setValue(QStringLiteral("DispatchInterface"), guidToString(IID_DWirelet));
    reg.setValue(QStringLiteral("EventInterface"), guidToString(IID_DWireletEvents));
    // Closed before the interfaces are written, so that they get top-level groups of their own and
    // do not land inside the type library's group.
    reg.endGroup();
    writeInterface(reg, IID_DWirelet, "_DWirelet", std::begin(kMethods), std::end(kMethods));
    writeInterface(reg, IID_DWireletEvents, "_DWireletEvents", std::begin(kEvents), std::end(kEvents));
    // One sync covers the type library and both interfaces, so a single result stands for all
    // three.
    return saved(reg);
}

// Takes the library path as already checked by registerTypeLib, which has to run first; an empty
// path would be stored as it is.
bool registerClasses(QSettings& reg, const QString& library)
{
    const QString ctrl = guidToString(CLSID_WireletCtrl);
    const QString page = guidToString(CLSID_WireletPropPage);
    reg.beginGroup(classGroup(ctrl));
    reg.setValue(QStringLiteral("TypeName"), LoadText(IDS_WIRELET));
    reg.setValue(QStringLiteral("ProgID"), QString::fromLatin1(ProgId_WireletCtrl));
    reg.setValue(QStringLiteral("Library"), library);
    // Forms the path followed by a comma and the number 1, as in /opt/x.so,1.
    reg.setValue(QStringLiteral("ToolboxBitmap"), QStringLiteral("%1,1").arg(library));
    // Pads to eight hex digits with zeros, so 0x20591 is stored as the text 0x00020591.
    reg.setValue(QStringLiteral("MiscStatus"),
                 QStringLiteral("0x%1").arg(kMiscStatus, 8, 16, QLatin1Char('0')));
    reg.setValue(QStringLiteral("Control"), true);
    reg.setValue(QStringLiteral("Insertable"), false);
    reg.setValue(QStringLiteral("TypeLib"), guidToString(LIBID_WireletLib));
    reg.setValue(QStringLiteral("Version"), QStringLiteral("1.0"));
    reg.endGroup();
    reg.beginGroup(classGroup(page));
    reg.setValue(QStringLiteral("TypeName"), LoadText(IDS_WIRELET_PPG));
    reg.setValue(QStringLiteral("ProgID"), QString::fromLatin1(ProgId_WireletPropPage));
    reg.setValue(QStringLiteral("Library"), library);
    reg.endGroup();
    // The ProgID keys are written outside any group, as links from a readable name to the class
    // id. They sit at the place where removal looks for them.
    reg.setValue(progIdKey(QString::fromLatin1(ProgId_WireletCtrl)), ctrl);
    reg.setValue(progIdKey(QString::fromLatin1(ProgId_WireletPropPage)), page);
    return saved(reg);
}

} // namespace
} // namespace wirelet

using namespace wirelet;

// A failed step returns its code and leaves what earlier steps wrote in place.
WIRELET_EXPORT HResult DllRegisterServer()
{
    const QString path = componentRegistryPath();
    // The registry's directory may not exist yet on a first registration. The result is not tested
    // here; a directory that cannot be made shows up as a write error in saved().
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSettings reg(path, QSettings::IniFormat);
    const QString library = modulePath();
    if (!registerTypeLib(reg, library))
        return SELFREG_E_TYPELIB;
    if (!registerClasses(reg, library))
        return SELFREG_E_CLASS;
    return S_OK;
}

// Needs no module path, since the keys depend on constant ids alone. Removing a key that is absent
// does nothing, so a second call does no harm. If the first save fails, the class entries are not
// removed.
WIRELET_EXPORT HResult DllUnregisterServer()
{
    QSettings reg(componentRegistryPath(), QSettings::IniFormat);
    // Removing a group name takes everything below it too, including the Members subgroups of the
    // interfaces.
    reg.remove(typeLibGroup());
    reg.remove(interfaceGroup(IID_DWirelet));
    reg.remove(interfaceGroup(IID_DWireletEvents));
    if (!saved(reg))
        return SELFREG_E_TYPELIB;
    reg.remove(classGroup(guidToString(CLSID_WireletCtrl)));
    reg.remove(classGroup(guidToString(CLSID_WireletPropPage)));
    // These keys lie outside the class groups, so removing the groups does not cover them; each
    // needs its own call.
    reg.remove(progIdKey(QString::fromLatin1(ProgId_WireletCtrl)));
    reg.remove(progIdKey(QString::fromLatin1(ProgId_WireletPropPage)));
    if (!saved(reg))
        return SELFREG_E_CLASS;
    return S_OK;
}
