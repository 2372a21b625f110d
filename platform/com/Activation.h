#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/ClassFactory.h"
#include "platform/com/ComPtr.h"

namespace kavo::com {

// Where a class may run.
inline constexpr std::uint32_t CLSCTX_INPROC_SERVER = 0x1;
inline constexpr std::uint32_t CLSCTX_LOCAL_SERVER = 0x4;
inline constexpr std::uint32_t CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER;
inline constexpr std::uint32_t CLSCTX_ALL = CLSCTX_SERVER;

// How a registered class object may be used.
inline constexpr std::uint32_t REGCLS_SINGLEUSE = 0;
inline constexpr std::uint32_t REGCLS_MULTIPLEUSE = 1;

// The entry points of an in-process server library, exported with C linkage:
//   extern "C" HRESULT DllGetClassObject(const GUID& clsid, const GUID& iid, void** out);
//   extern "C" HRESULT DllCanUnloadNow();
//   extern "C" HRESULT DllRegisterServer();
//   extern "C" HRESULT DllUnregisterServer();
using DllGetClassObjectFn = HRESULT (*)(const GUID& clsid, const GUID& iid, void** out);
using DllCanUnloadNowFn = HRESULT (*)();
using DllRegisterServerFn = HRESULT (*)();
inline constexpr const char* kDllGetClassObject = "DllGetClassObject";
inline constexpr const char* kDllCanUnloadNow = "DllCanUnloadNow";
inline constexpr const char* kDllRegisterServer = "DllRegisterServer";
inline constexpr const char* kDllUnregisterServer = "DllUnregisterServer";

// Makes an object of a class. In this order:
//   1. a class object registered in this process by CoRegisterClassObject for a context in
//      clsctx;
//   2. CLSCTX_INPROC_SERVER: HKCR\CLSID\{clsid}\InprocServer32's default value names a shared
//      library, loaded once per path (dlopen) and asked through DllGetClassObject;
//   3. CLSCTX_LOCAL_SERVER: HKCR\CLSID\{clsid}\LocalServer32's default value names a program,
//      handed to the local server activator (see SetLocalServerActivator).
// Failures: REGDB_E_CLASSNOTREG (no entry for the allowed contexts), CO_E_DLLNOTFOUND (library
// missing or not loadable), CO_E_ERRORINDLL (no DllGetClassObject), CLASS_E_NOAGGREGATION,
// E_NOINTERFACE, or the factory's or activator's own HRESULT. *out is null on failure.
[[nodiscard]] HRESULT CoCreateInstance(const GUID& clsid, IUnknown* outer, std::uint32_t clsctx,
                                       const GUID& iid, void** out);
// Typed: `ComPtr<IUpdateChecker> checker; CoCreateInstance(clsid, CLSCTX_ALL, &checker);`
template <typename T>
[[nodiscard]] HRESULT CoCreateInstance(const GUID& clsid, std::uint32_t clsctx, T** out) {
    return CoCreateInstance(clsid, nullptr, clsctx, T::iid, reinterpret_cast<void**>(out));
}

// The class object itself (usually IClassFactory), by the same search.
[[nodiscard]] HRESULT CoGetClassObject(const GUID& clsid, std::uint32_t clsctx, const GUID& iid,
                                       void** out);

// Publishes a class object of this process: CoCreateInstance/CoGetClassObject in this process
// find it first, and a local server (a later bus transport) serves it to other processes.
// cookie receives a non-zero handle for CoRevokeClassObject.
[[nodiscard]] HRESULT CoRegisterClassObject(const GUID& clsid, IUnknown* classObject,
                                            std::uint32_t clsctx, std::uint32_t flags,
                                            std::uint32_t* cookie);
// E_INVALIDARG for an unknown cookie.
HRESULT CoRevokeClassObject(std::uint32_t cookie);

// The class objects registered now, in registration order: what a local server publishes.
struct RegisteredClassObject {
    std::uint32_t cookie;
    GUID clsid;
    ComPtr<IUnknown> classObject;
    std::uint32_t clsctx;
    std::uint32_t flags;
};
std::vector<RegisteredClassObject> RegisteredClassObjects();

// A ProgID known to this process only, for classes that a platform service provides in-process
// (with CoRegisterClassObject) rather than through the registry: CLSIDFromProgID and
// CLSIDFromString find it before looking in the registry. Names compare without ASCII case;
// registering a name again replaces its class id.
void RegisterProcessProgId(std::string_view progId, const GUID& clsid);
void RevokeProcessProgId(std::string_view progId);

// Starts or reaches the out-of-process server of a class and returns its object for iid.
// serverCommand is LocalServer32's default value; classObject tells a CoGetClassObject (the
// class object for iid) from a CoCreateInstance (a new instance for iid). The default activator
// (none set) answers E_NOTIMPL; platform/combus installs the one that reaches servers over the
// session bus.
struct LocalServerRequest {
    GUID clsid;
    std::string serverCommand;
    GUID iid;
    bool classObject = false;
};
using LocalServerActivator = std::function<HRESULT(const LocalServerRequest& request, void** out)>;
// Replaces the process's activator; an empty function restores the default. Returns the old one.
LocalServerActivator SetLocalServerActivator(LocalServerActivator activator);

// Text to class id: braced GUID text, or a ProgID looked up at HKCR\<ProgID>\CLSID (following
// CurVer when that key has no CLSID). CO_E_CLASSSTRING (with *clsid = GUID_NULL) for malformed
// GUID text and for a ProgID that is not registered or has no valid class id.
[[nodiscard]] HRESULT CLSIDFromString(std::u16string_view text, GUID* clsid);
[[nodiscard]] HRESULT CLSIDFromProgID(std::u16string_view progId, GUID* clsid);
// HKCR\CLSID\{clsid}\ProgID's default value.
std::optional<std::string> ProgIDFromCLSID(const GUID& clsid);

// Asks each library loaded by CoCreateInstance whether it can be unloaded (DllCanUnloadNow) and
// unloads those that answer S_OK.
void CoFreeUnusedLibraries();
// The libraries currently loaded for in-process servers (their registered paths).
std::vector<std::string> LoadedServerLibraries();

// The full path of the loaded module (library or program) that contains address, as the system
// reports it: what a library's DllRegisterServer writes as its InprocServer32 path, given the
// address of one of its own functions.
std::optional<std::string> ModulePath(const void* address);

}  // namespace kavo::com
