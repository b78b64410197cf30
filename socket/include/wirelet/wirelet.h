// SPDX-License-Identifier: GPL-3.0-or-later
// The Wirelet socket control as a host sees it: the variant type, the dispatch and event
// numbers, the control's invoke entry, the event sink and the module's entry points.
// This header is all a host compiles against; the control itself lives in libwirelet.so.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <span>
#include <variant>

namespace wirelet {

// Bumped whenever a vtable below changes; a host refuses a library that reports another one.
constexpr int32_t InterfaceVersion = 1;

// Result codes, with the values hosts of embeddable controls know them by.
using HResult = int32_t;
constexpr HResult S_OK = 0;
constexpr HResult S_FALSE = 1;
constexpr HResult E_UNEXPECTED = static_cast<HResult>(0x8000FFFF);
constexpr HResult E_NOINTERFACE = static_cast<HResult>(0x80004002);
constexpr HResult E_POINTER = static_cast<HResult>(0x80004003);
constexpr HResult E_OUTOFMEMORY = static_cast<HResult>(0x8007000E);
constexpr HResult E_INVALIDARG = static_cast<HResult>(0x80070057);
constexpr HResult CLASS_E_CLASSNOTAVAILABLE = static_cast<HResult>(0x80040111);
constexpr HResult CLASS_E_NOAGGREGATION = static_cast<HResult>(0x80040110);
constexpr HResult SELFREG_E_TYPELIB = static_cast<HResult>(0x80040200);
constexpr HResult SELFREG_E_CLASS = static_cast<HResult>(0x80040201);
constexpr HResult DISP_E_MEMBERNOTFOUND = static_cast<HResult>(0x80020003);
constexpr HResult DISP_E_TYPEMISMATCH = static_cast<HResult>(0x80020005);
constexpr HResult DISP_E_BADPARAMCOUNT = static_cast<HResult>(0x8002000E);

// Automation Booleans: true is -1, false is 0; a received value is true when not zero.
constexpr int16_t VariantTrue = -1;
constexpr int16_t VariantFalse = 0;

// A value crossing the interface: empty, text, unsigned-byte array, Boolean, 16- or 32-bit
// integer, or a reference to another variant (owned by the caller, valid during the call).
class Variant {
public:
    enum class Type { Empty, Text, Bytes, Bool, Int16, Int32, Ref };

    Variant() = default;
    Variant(const QString& text) : m_value(text) {}
    Variant(const char* text) : m_value(QString::fromLatin1(text)) {}
    Variant(const QByteArray& bytes) : m_value(bytes) {}
    Variant(bool flag) : m_value(flag) {}
    Variant(int16_t value) : m_value(value) {}
    Variant(int32_t value) : m_value(value) {}
    static Variant reference(Variant* target) { return Variant(Holder{target}); }

    Type type() const { return static_cast<Type>(m_value.index()); }
    bool isEmpty() const { return type() == Type::Empty; }

    // Reads follow a reference; a type that does not fit reads as empty, false or 0.
    QString toText() const
    {
        const Variant& v = deref();
        return v.type() == Type::Text ? std::get<QString>(v.m_value) : QString();
    }
    QByteArray toBytes() const
    {
        const Variant& v = deref();
        return v.type() == Type::Bytes ? std::get<QByteArray>(v.m_value) : QByteArray();
    }
    bool toBool() const { return toInt() != 0; }
    int32_t toInt() const
    {
        const Variant& v = deref();
        switch (v.type()) {
        case Type::Bool:
            return std::get<bool>(v.m_value) ? VariantTrue : VariantFalse;
        case Type::Int16:
            return std::get<int16_t>(v.m_value);
        case Type::Int32:
            return std::get<int32_t>(v.m_value);
        default:
            return 0;
        }
    }
    Variant* target() const { return type() == Type::Ref ? std::get<Holder>(m_value).target : nullptr; }
    // The variant a reference points to (itself when it is not a reference, or a null one).
    const Variant& deref() const
    {
        const Variant* v = this;
        for (int hops = 0; v->type() == Type::Ref && v->target() && hops < 8; ++hops)
            v = v->target();
        return *v;
    }

private:
    struct Holder {
        Variant* target;
    };
    explicit Variant(Holder h) : m_value(h) {}
    std::variant<std::monostate, QString, QByteArray, bool, int16_t, int32_t, Holder> m_value;
};

// Dispatch numbers of the control's members.
enum DispId : int32_t {
    DISPID_Connect = 1,          // (Address: text, Port: 32-bit) -> Boolean
    DISPID_IsConnected = 2,      // () -> Boolean
    DISPID_CloseSocket = 3,      // ()
    DISPID_GetSendBuffer = 4,    // () -> 32-bit
    DISPID_SetSendBuffer = 5,    // (Size: 32-bit) -> Boolean
    DISPID_GetReceiveBuffer = 6, // () -> 32-bit
    DISPID_SetReceiveBuffer = 7, // (Size: 32-bit) -> Boolean
    DISPID_HostAddress = 8,      // () -> text
    DISPID_HostName = 9,         // () -> text
    DISPID_RemoteName = 10,      // () -> text
    DISPID_RemoteAddress = 11,   // () -> text
    DISPID_BytesReceived = 12,   // () -> 32-bit
    DISPID_Send = 13,            // (Buffer: variant, Length: 32-bit) -> 32-bit
    DISPID_Receive = 14,         // (Type: 16-bit) -> variant
    DISPID_Listen = 15,          // (Port: 32-bit) -> Boolean
    DISPID_Accept = 16,          // () -> Boolean
    DISPID_ReuseAddress = 17,    // ()
    DISPID_IsListening = 18,     // () -> Boolean
    DISPID_GetStreamOption = 19, // () -> Boolean
    DISPID_SetStreamOption = 20, // () -> Boolean
    DISPID_SocketDebug = 21,     // (Option: Boolean) -> Boolean
    DISPID_SetUrgent = 22,       // (Flag: Boolean)
    DISPID_Blocking = 23,        // (IsBlocking: Boolean)
    DISPID_AboutBox = -552,      // ()
};

// Event numbers; arguments as listed.
enum EventId : int32_t {
    EVENTID_Connected = 1,         // ()
    EVENTID_Closed = 2,            // ()
    EVENTID_OnError = 3,           // (Err: 32-bit, ErrMsg: text)
    EVENTID_OnSend = 4,            // ()
    EVENTID_ConnectionRequest = 5, // ()
    EVENTID_OnReceive = 6,         // (DaraLength: 32-bit, Urgent: Boolean)
};

// The host's receiver of a control's events. Events are raised synchronously on the thread
// that owns the control; the handler may call back into the control, or destroy it.
class EventSink {
public:
    virtual void OnEvent(int32_t eventId, std::span<const Variant> args) = 0;

protected:
    ~EventSink() = default;
};

// Shows the component's message boxes. The host may replace the default (a Qt box with no
// owner window), for example to route boxes through its own dialogs or to script them in tests.
class MessageBoxHandler {
public:
    enum class Icon { Information, Warning, Critical };
    virtual void ShowMessageBox(const QString& text, const QString& title, Icon icon) = 0;

protected:
    ~MessageBoxHandler() = default;
};

// One control instance. Reference counted: the factory hands it out with one reference.
class Control {
public:
    // Calls member dispId with its arguments in order; *result receives the return value.
    virtual HResult Invoke(int32_t dispId, std::span<const Variant> args, Variant* result) = 0;
    // Connects (or, with null, disconnects) the one event sink; not owned.
    virtual void Advise(EventSink* sink) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    virtual ~Control() = default;
};

struct Guid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
    friend bool operator==(const Guid&, const Guid&) = default;
};

// The five identifiers of the component (version 1.0). They differ only in the last hex digit of
// data1: type library 0, dispatch interface 1, event interface 2, control class 3, property page 4.
constexpr Guid LIBID_WireletLib{0x5A7E3C10, 0x9B2D, 0x4F61, {0x8C, 0x3A, 0x1D, 0x2E, 0x3F, 0x40, 0x51, 0x62}};
constexpr Guid IID_DWirelet{0x5A7E3C11, 0x9B2D, 0x4F61, {0x8C, 0x3A, 0x1D, 0x2E, 0x3F, 0x40, 0x51, 0x62}};
constexpr Guid IID_DWireletEvents{
    0x5A7E3C12, 0x9B2D, 0x4F61, {0x8C, 0x3A, 0x1D, 0x2E, 0x3F, 0x40, 0x51, 0x62}};
constexpr Guid CLSID_WireletCtrl{
    0x5A7E3C13, 0x9B2D, 0x4F61, {0x8C, 0x3A, 0x1D, 0x2E, 0x3F, 0x40, 0x51, 0x62}};
constexpr Guid CLSID_WireletPropPage{
    0x5A7E3C14, 0x9B2D, 0x4F61, {0x8C, 0x3A, 0x1D, 0x2E, 0x3F, 0x40, 0x51, 0x62}};

constexpr const char* ProgId_WireletCtrl = "WIRELET.WireletCtrl.1";
constexpr const char* ProgId_WireletPropPage = "WIRELET.WireletPropPage.1";

// The property page object answers one member: show the page modally.
constexpr int32_t DISPID_PropPageShow = 1;

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hex, as the registry stores it.
inline QString guidToString(const Guid& g)
{
    auto hex = [](uint32_t v, int width) {
        return QString::number(v, 16).rightJustified(width, QLatin1Char('0'));
    };
    QString s = QLatin1Char('{') + hex(g.data1, 8) + QLatin1Char('-') + hex(g.data2, 4) + QLatin1Char('-') +
                hex(g.data3, 4) + QLatin1Char('-') + hex(g.data4[0], 2) + hex(g.data4[1], 2) +
                QLatin1Char('-');
    for (int i = 2; i < 8; ++i)
        s += hex(g.data4[i], 2);
    return (s + QLatin1Char('}')).toUpper();
}

class ClassFactory {
public:
    // Creates a control (or property page) of this factory's class with one reference.
    virtual HResult CreateInstance(Control** out) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    virtual ~ClassFactory() = default;
};

} // namespace wirelet

// Entry points exported by libwirelet.so with C linkage.
extern "C" {
using WireletDllRegisterServer = wirelet::HResult (*)();
using WireletDllUnregisterServer = wirelet::HResult (*)();
using WireletDllGetClassObject = wirelet::HResult (*)(const wirelet::Guid* clsid,
                                                      wirelet::ClassFactory** out);
using WireletDllCanUnloadNow = wirelet::HResult (*)();
using WireletInterfaceVersionFn = int32_t (*)();
// Replaces the module's message-box handler (null restores the default); not owned.
using WireletSetMessageBoxHandlerFn = void (*)(wirelet::MessageBoxHandler* handler);
}
