// SPDX-License-Identifier: GPL-3.0-or-later
#include <wirelet/host.h>
#include <wirelet/registry.h>

#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QSettings>
#include <QStandardPaths>

#include <map>
#include <memory>

namespace wirelet::host {
namespace {

// Loaded modules by path; they stay loaded for the life of the process (a QLibrary's destructor
// leaves its library loaded), the objects themselves are freed at exit.
QLibrary* loadModule(const QString& path, QString* error)
{
    // An entry is added only after all checks below have passed, so a hit is returned without
    // checking again, while a path that failed is tried afresh on the next call.
    static std::map<QString, std::unique_ptr<QLibrary>> modules;
    // The absolute path makes relative and absolute spellings of one file share an entry. Symbolic
    // links are not resolved, so a link and its target count as two.
    const QString key = QFileInfo(path).absoluteFilePath();
    if (auto it = modules.find(key); it != modules.end())
        return it->second.get();
    auto lib = std::make_unique<QLibrary>(key);
    if (!lib->load()) {
        if (error)
            *error = lib->errorString();
        return nullptr;
    }
    auto version = reinterpret_cast<WireletInterfaceVersionFn>(lib->resolve("WireletInterfaceVersion"));
    // The callers further down call what they resolve by these names without a null test, so an
    // entry point newly used there must also be listed here.
    const char* required[] = {"DllRegisterServer", "DllUnregisterServer", "DllGetClassObject",
                              "DllCanUnloadNow", "WireletSetMessageBoxHandler"};
    for (const char* name : required) {
        if (!lib->resolve(name)) {
            if (error)
                *error = QStringLiteral("%1: entry point %2 missing").arg(key, QLatin1String(name));
            lib->unload();
            return nullptr;
        }
    }
    // A library without the version function is refused with the same message as one reporting
    // another number; the null test has to come first.
    if (!version || version() != InterfaceVersion) {
        if (error)
            *error = QStringLiteral("%1: interface version differs").arg(key);
        lib->unload();
        return nullptr;
    }
    return modules.emplace(key, std::move(lib)).first->second.get();
}

// Braces and dashes are dropped wherever they stand, so only the 32 remaining digits count, not
// their grouping. On false, *out may already be partly filled.
bool parseGuid(const QString& text, Guid* out)
{
    // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
    QString hex = text;
    hex.remove(QLatin1Char('{')).remove(QLatin1Char('}')).remove(QLatin1Char('-'));
    if (hex.size() != 32)
        return false;
    bool ok = true;
    out->data1 = hex.mid(0, 8).toUInt(&ok, 16);
    if (!ok)
        return false;
    out->data2 = uint16_t(hex.mid(8, 4).toUInt(&ok, 16));
    if (!ok)
        return false;
    out->data3 = uint16_t(hex.mid(12, 4).toUInt(&ok, 16));
    if (!ok)
        return false;
    // Digits 16 to 31 give the last eight bytes, two digits each: for an id ending in
    // 8C3A-1D2E3F405162, i = 0 reads 8C and i = 7 reads 62.
    for (int i = 0; i < 8; ++i) {
        out->data4[i] = uint8_t(hex.mid(16 + 2 * i, 2).toUInt(&ok, 16));
        if (!ok)
            return false;
    }
    return true;
}

// Looks up the class id by program identifier, then the library path by class id. The id names the
// group exactly as stored, case included. An empty result covers an unknown progId, an unreadable
// id and a missing path alike; in the last case *clsid is already set.
QString libraryFor(const QString& progId, Guid* clsid)
{
    QSettings reg(registryPath(), QSettings::IniFormat);
    const QString id = reg.value(progIdKey(progId)).toString();
    if (id.isEmpty() || !parseGuid(id, clsid))
        return {};
    return reg.value(classGroup(id) + QStringLiteral("/Library")).toString();
}

} // namespace

QString registryPath()
{
    return componentRegistryPath();
}

// Registration goes through the same loader as control creation, so a library failing its checks
// cannot register, and one that passes stays loaded afterwards.
static bool callRegistration(const QString& libraryPath, const char* entry, QString* error)
{
    QLibrary* lib = loadModule(libraryPath, error);
    if (!lib)
        return false;
    auto fn = reinterpret_cast<WireletDllRegisterServer>(lib->resolve(entry));
    const HResult hr = fn();
    // Any code but S_OK is a failure, S_FALSE included. The unsigned cast shows the usual eight
    // digits, so SELFREG_E_CLASS reads 0x80040201.
    if (hr != S_OK && error)
        *error = QStringLiteral("%1 failed: 0x%2")
                     .arg(QLatin1String(entry))
                     .arg(uint32_t(hr), 8, 16, QLatin1Char('0'));
    return hr == S_OK;
}

bool registerLibrary(const QString& libraryPath, QString* error)
{
    return callRegistration(libraryPath, "DllRegisterServer", error);
}

bool unregisterLibrary(const QString& libraryPath, QString* error)
{
    return callRegistration(libraryPath, "DllUnregisterServer", error);
}

// Nothing is loaded here, so createControl can still fail after a true result.
bool isRegistered(const QString& progId)
{
    Guid clsid{};
    const QString path = libraryFor(progId, &clsid);
    return !path.isEmpty() && QFileInfo::exists(path);
}

QString registeredLibrary(const QString& progId)
{
    Guid clsid{};
    return libraryFor(progId, &clsid);
}

Control* createControl(const QString& progId, QString* error)
{
    Guid clsid{};
    const QString path = libraryFor(progId, &clsid);
    if (path.isEmpty()) {
        if (error)
            *error = QStringLiteral("%1 is not registered").arg(progId);
        return nullptr;
    }
    QLibrary* lib = loadModule(path, error);
    if (!lib)
        return nullptr;
    auto getClassObject = reinterpret_cast<WireletDllGetClassObject>(lib->resolve("DllGetClassObject"));
    ClassFactory* factory = nullptr;
    if (getClassObject(&clsid, &factory) != S_OK || !factory) {
        if (error)
            *error = QStringLiteral("%1: no class factory").arg(progId);
        return nullptr;
    }
    Control* control = nullptr;
    const HResult hr = factory->CreateInstance(&control);
    // Released before the result is tested, so the factory reference is dropped on both paths; the
    // control's own reference passes to the caller.
    factory->Release();
    if (hr != S_OK || !control) {
        if (error)
            *error = QStringLiteral("%1: CreateInstance failed").arg(progId);
        return nullptr;
    }
    return control;
}

// Loads the library if it is not loaded yet. Since modules are kept by path, a handler set before
// the first createControl reaches the same module the control will come from.
bool setMessageBoxHandler(const QString& progId, MessageBoxHandler* handler)
{
    Guid clsid{};
    const QString path = libraryFor(progId, &clsid);
    if (path.isEmpty())
        return false;
    QLibrary* lib = loadModule(path, nullptr);
    if (!lib)
        return false;
    reinterpret_cast<WireletSetMessageBoxHandlerFn>(lib->resolve("WireletSetMessageBoxHandler"))(handler);
    return true;
}

} // namespace wirelet::host
