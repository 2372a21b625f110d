/*
 * Turns class ids and ProgIDs into live objects and keeps the server libraries that make them.
 * CoGetClassObject and CoCreateInstance share one search, FindClassObject, which tries this
 * process's published class objects, then a shared library, and otherwise hands back a command for
 * the local server activator. All lasting state sits in one Runtime behind a single mutex. That
 * mutex is not recursive, so calls into class objects, factories, activators and DllCanUnloadNow
 * are made with it released, since they may come back into these functions.
 */
#include "platform/com/Activation.h"

#include <dlfcn.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <vector>

#include "platform/registry/Registry.h"
#include "platform/text/AsciiText.h"

namespace kavo::com {

namespace {

// In a stored entry handle and getClassObject are non-null; canUnloadNow may be null.
struct Library {
    void* handle = nullptr;
    DllGetClassObjectFn getClassObject = nullptr;
    DllCanUnloadNowFn canUnloadNow = nullptr;
};

// Adds the mark that takes a single-use class object out of the search once it has been handed
// out.
struct RegisteredClass : RegisteredClassObject {
    bool used = false;
};

// The process's activation state: the loaded server libraries, the class objects this process
// publishes and the local server activator.
struct Runtime {
    std::mutex mutex;
    std::map<std::string, Library> libraries;
    std::vector<RegisteredClass> classes;
    std::uint32_t nextCookie = 1;
    LocalServerActivator activator;
    std::map<std::string, GUID> progIds;  // lower-case name
};

// Built on first call, so code that runs during static initialisation can already register classes
// or names.
Runtime& TheRuntime() {
    static Runtime runtime;
    return runtime;
}

// Reads one entry below the class's key. An empty value counts as no entry, so the search moves on
// instead of trying to load or start a nameless server.
std::optional<std::string> ServerEntry(const GUID& clsid, const char* kind) {
    const registry::Key key = registry::Key::Open(registry::Hive::ClassesRoot,
                                                  "CLSID\\" + GuidToString(clsid) + "\\" + kind);
    if (!key.valid()) {
        return std::nullopt;
    }
    std::optional<std::string> value = key.GetString("");
    if (!value || value->empty()) {
        return std::nullopt;
    }
    return value;
}

// The library's DllGetClassObject, loading the library on first use.
HRESULT LibraryEntry(const std::string& path, DllGetClassObjectFn* entry) {
    Runtime& rt = TheRuntime();
    // Held across the lookup, dlopen and the insert, so two threads asking for the same path
    // cannot both load it.
    std::lock_guard lock(rt.mutex);
    if (auto it = rt.libraries.find(path); it != rt.libraries.end()) {
        *entry = it->second.getClassObject;
        return S_OK;
    }
    // RTLD_NOW makes unresolved symbols fail here rather than at a later call. RTLD_LOCAL keeps
    // the library's symbols from resolving references in libraries loaded later, which matters
    // because each server exports the same entry point names.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        return CO_E_DLLNOTFOUND;
    }
    Library lib;
    lib.handle = handle;
    lib.getClassObject = reinterpret_cast<DllGetClassObjectFn>(dlsym(handle, kDllGetClassObject));
    lib.canUnloadNow = reinterpret_cast<DllCanUnloadNowFn>(dlsym(handle, kDllCanUnloadNow));
    // The failed library is closed and not cached, so a later request for the path tries again.
    if (!lib.getClassObject) {
        dlclose(handle);
        return CO_E_ERRORINDLL;
    }
    rt.libraries.emplace(path, lib);
    *entry = lib.getClassObject;
    return S_OK;
}

// A class object registered in this process for one of the contexts, if any.
ComPtr<IUnknown> FindRegisteredClassObject(const GUID& clsid, std::uint32_t clsctx) {
    Runtime& rt = TheRuntime();
    std::lock_guard lock(rt.mutex);
    for (RegisteredClass& c : rt.classes) {
        // One shared context bit is enough: a class registered for 0x4 matches a request of 0x5 (5
        // & 4 = 4) but not one of 0x1.
        if (c.clsid == clsid && (c.clsctx & clsctx) != 0 && !c.used) {
            // REGCLS_SINGLEUSE is 0, so it has to be compared for equality and cannot be tested as
            // a bit. Marking under the lock keeps two threads from both taking the object.
            if (c.flags == REGCLS_SINGLEUSE) {
                c.used = true;
            }
            return c.classObject;
        }
    }
    return nullptr;
}

HRESULT ActivateLocalServer(const GUID& clsid, const std::string& command, const GUID& iid,
                            bool classObject, void** out) {
    // A copy is called after the lock is released, so the activator may use this runtime itself,
    // and replacing it meanwhile does not disturb this call.
    LocalServerActivator activator;
    {
        Runtime& rt = TheRuntime();
        std::lock_guard lock(rt.mutex);
        activator = rt.activator;
    }
    if (!activator) {
        return E_NOTIMPL;
    }
    const HRESULT hr = activator(LocalServerRequest{clsid, command, iid, classObject}, out);
    if (FAILED(hr)) {
        *out = nullptr;
    }
    return hr;
}

// Tells the callers which path ended the search, which the HRESULT alone cannot: LocalServer comes
// with S_OK although no object has been produced yet.
enum class Found { Registered, InProcess, LocalServer, None };

// The class object for iid by the registered and in-process paths; Found::LocalServer with the
// server command when only the local-server path is left.
HRESULT FindClassObject(const GUID& clsid, std::uint32_t clsctx, const GUID& iid, void** out,
                        Found* found, std::string* localCommand) {
    *found = Found::None;
    // A match ends the search even when it refuses iid; its error is returned and the registry is
    // not consulted.
    if (ComPtr<IUnknown> registered = FindRegisteredClassObject(clsid, clsctx)) {
        *found = Found::Registered;
        return registered->QueryInterface(iid, out);
    }
    if (clsctx & CLSCTX_INPROC_SERVER) {
        if (std::optional<std::string> path = ServerEntry(clsid, "InprocServer32")) {
            *found = Found::InProcess;
            DllGetClassObjectFn entry = nullptr;
            // Once an InprocServer32 entry exists, a failure to load it is final. The search does
            // not fall back to LocalServer32, even when clsctx allows both.
            if (const HRESULT hr = LibraryEntry(*path, &entry); FAILED(hr)) {
                return hr;
            }
            const HRESULT hr = entry(clsid, iid, out);
            if (FAILED(hr)) {
                *out = nullptr;
            }
            return hr;
        }
    }
    if (clsctx & CLSCTX_LOCAL_SERVER) {
        if (std::optional<std::string> command = ServerEntry(clsid, "LocalServer32")) {
            *found = Found::LocalServer;
            *localCommand = *command;
            return S_OK;
        }
    }
    return REGDB_E_CLASSNOTREG;
}

// Narrows text for registry lookups. A NUL or anything above 0x7F rejects the whole text, so no
// character is dropped or altered on the way to a key name.
std::optional<std::string> AsciiText(std::u16string_view text) {
    std::string narrow;
    for (char16_t c : text) {
        if (c == 0 || c > 0x7F) {
            return std::nullopt;
        }
        narrow.push_back(static_cast<char>(c));
    }
    return narrow;
}

// Depths 0, 1 and 2 are looked up, so A may lead through CurVer to B and on to C, while a fourth
// name is refused; this also ends a loop such as A to B to A. A CLSID subkey that yields text
// settles the answer even if that text is malformed, and CurVer is tried only when it yields none.
std::optional<GUID> ProgIdClass(const std::string& progId, int depth) {
    // A ProgID names one key: a backslash would reach into other keys.
    if (progId.empty() || progId.find('\\') != std::string::npos || depth > 2) {
        return std::nullopt;
    }
    const registry::Key key = registry::Key::Open(registry::Hive::ClassesRoot, progId);
    if (!key.valid()) {
        return std::nullopt;
    }
    if (const registry::Key clsid = key.OpenSubkey("CLSID"); clsid.valid()) {
        if (std::optional<std::string> text = clsid.GetString("")) {
            return GuidFromString(std::string_view(*text));
        }
    }
    if (const registry::Key curVer = key.OpenSubkey("CurVer"); curVer.valid()) {
        if (std::optional<std::string> current = curVer.GetString("")) {
            if (*current != progId) {
                return ProgIdClass(*current, depth + 1);
            }
        }
    }
    return std::nullopt;
}

}  // namespace

HRESULT CoGetClassObject(const GUID& clsid, std::uint32_t clsctx, const GUID& iid, void** out) {
    if (!out) {
        return E_POINTER;
    }
    *out = nullptr;
    Found found = Found::None;
    std::string command;
    const HRESULT hr = FindClassObject(clsid, clsctx, iid, out, &found, &command);
    // This tests found and not hr, because hr is S_OK here while out is still null.
    if (found == Found::LocalServer) {
        return ActivateLocalServer(clsid, command, iid, true, out);
    }
    return hr;
}

HRESULT CoCreateInstance(const GUID& clsid, IUnknown* outer, std::uint32_t clsctx, const GUID& iid,
                         void** out) {
    if (!out) {
        return E_POINTER;
    }
    *out = nullptr;
    if (outer) {
        return CLASS_E_NOAGGREGATION;
    }
    Found found = Found::None;
    std::string command;
    ComPtr<IClassFactory> factory;
    // The search is asked for the factory, not for the caller's iid, which applies only to the
    // object the factory makes.
    const HRESULT hr = FindClassObject(clsid, clsctx, IClassFactory::iid,
                                       factory.ReleaseAndGetVoidAddress(), &found, &command);
    if (found == Found::LocalServer) {
        // The false asks the activator for a finished instance, so no factory passes through this
        // function on the local server path.
        return ActivateLocalServer(clsid, command, iid, false, out);
    }
    if (FAILED(hr)) {
        return hr;
    }
    // Covers a server that reports success without handing over a factory.
    if (!factory) {
        return E_NOINTERFACE;
    }
    const HRESULT created = factory->CreateInstance(nullptr, iid, out);
    if (FAILED(created)) {
        *out = nullptr;
    }
    return created;
}

HRESULT CoRegisterClassObject(const GUID& clsid, IUnknown* classObject, std::uint32_t clsctx,
                              std::uint32_t flags, std::uint32_t* cookie) {
    if (!cookie) {
        return E_POINTER;
    }
    *cookie = 0;
    if (!classObject) {
        return E_INVALIDARG;
    }
    Runtime& rt = TheRuntime();
    std::lock_guard lock(rt.mutex);
    // The counter wraps to 0 after 0xFFFFFFFF, and 0 is kept to mean no cookie, so numbering
    // restarts at 1.
    if (rt.nextCookie == 0) {
        rt.nextCookie = 1;
    }
    *cookie = rt.nextCookie++;
    RegisteredClass entry;
    entry.cookie = *cookie;
    entry.clsid = clsid;
    entry.classObject = classObject;
    entry.clsctx = clsctx;
    entry.flags = flags;
    rt.classes.push_back(std::move(entry));
    return S_OK;
}

HRESULT CoRevokeClassObject(std::uint32_t cookie) {
    // Declared outside the locked block so that the reference is dropped after the mutex is
    // released. If it is the last one, the class object's destructor may call back into this
    // runtime, which would deadlock under the lock.
    ComPtr<IUnknown> released;
    Runtime& rt = TheRuntime();
    {
        std::lock_guard lock(rt.mutex);
        auto it = std::find_if(rt.classes.begin(), rt.classes.end(),
                               [cookie](const RegisteredClass& c) { return c.cookie == cookie; });
        if (cookie == 0 || it == rt.classes.end()) {
            return E_INVALIDARG;
        }
        released = std::move(it->classObject);
        rt.classes.erase(it);
    }
    return S_OK;
}

std::vector<RegisteredClassObject> RegisteredClassObjects() {
    Runtime& rt = TheRuntime();
    std::lock_guard lock(rt.mutex);
    // Copying to the base type leaves out the used mark, so a single-use object that was already
    // handed out is still listed.
    return std::vector<RegisteredClassObject>(rt.classes.begin(), rt.classes.end());
}

void RegisterProcessProgId(std::string_view progId, const GUID& clsid) {
    Runtime& rt = TheRuntime();
    std::lock_guard lock(rt.mutex);
    rt.progIds[text::ToLowerAscii(progId)] = clsid;
}

void RevokeProcessProgId(std::string_view progId) {
    Runtime& rt = TheRuntime();
    std::lock_guard lock(rt.mutex);
    rt.progIds.erase(text::ToLowerAscii(progId));
}

LocalServerActivator SetLocalServerActivator(LocalServerActivator activator) {
    Runtime& rt = TheRuntime();
    std::lock_guard lock(rt.mutex);
    // The old activator leaves through the return value, so it is not destroyed while the lock is
    // held.
    return std::exchange(rt.activator, std::move(activator));
}

HRESULT CLSIDFromString(std::u16string_view text, GUID* clsid) {
    if (!clsid) {
        return E_POINTER;
    }
    *clsid = GUID_NULL;
    // The leading brace alone decides: malformed braced text fails at once and is not tried as a
    // ProgID.
    if (!text.empty() && text.front() == u'{') {
        const std::optional<GUID> g = GuidFromString(text);
        if (!g) {
            return CO_E_CLASSSTRING;
        }
        *clsid = *g;
        return S_OK;
    }
    return CLSIDFromProgID(text, clsid);
}

HRESULT CLSIDFromProgID(std::u16string_view progId, GUID* clsid) {
    if (!clsid) {
        return E_POINTER;
    }
    *clsid = GUID_NULL;
    const std::optional<std::string> name = AsciiText(progId);
    if (!name) {
        return CO_E_CLASSSTRING;
    }
    {
        // The block ends the lock before the registry is read.
        Runtime& rt = TheRuntime();
        std::lock_guard lock(rt.mutex);
        if (auto it = rt.progIds.find(text::ToLowerAscii(*name)); it != rt.progIds.end()) {
            *clsid = it->second;
            return S_OK;
        }
    }
    const std::optional<GUID> g = ProgIdClass(*name, 0);
    if (!g) {
        return CO_E_CLASSSTRING;
    }
    *clsid = *g;
    return S_OK;
}

std::optional<std::string> ProgIDFromCLSID(const GUID& clsid) {
    return ServerEntry(clsid, "ProgID");
}

void CoFreeUnusedLibraries() {
    Runtime& rt = TheRuntime();
    // Works on a snapshot, so the mutex is free while each library answers DllCanUnloadNow.
    std::vector<std::pair<std::string, Library>> candidates;
    {
        std::lock_guard lock(rt.mutex);
        candidates.assign(rt.libraries.begin(), rt.libraries.end());
    }
    for (const auto& [path, lib] : candidates) {
        // A library without DllCanUnloadNow stays loaded for the life of the process.
        if (!lib.canUnloadNow || lib.canUnloadNow() != S_OK) {
            continue;
        }
        std::lock_guard lock(rt.mutex);
        // The handle is closed only by the call that removes the entry; a sweep that finds it
        // already gone leaves the handle alone.
        if (rt.libraries.erase(path) != 0) {
            dlclose(lib.handle);
        }
    }
}

std::optional<std::string> ModulePath(const void* address) {
    Dl_info info{};
    if (!address || dladdr(address, &info) == 0 || !info.dli_fname || !*info.dli_fname) {
        return std::nullopt;
    }
    // Passing an error code keeps canonical from throwing for a failed lookup. The loader's own
    // name is then returned unresolved.
    std::error_code error;
    const std::filesystem::path path = std::filesystem::canonical(info.dli_fname, error);
    if (error) {
        return std::string(info.dli_fname);
    }
    return path.string();
}

std::vector<std::string> LoadedServerLibraries() {
    Runtime& rt = TheRuntime();
    std::lock_guard lock(rt.mutex);
    std::vector<std::string> paths;
    // The map is keyed by path, so the list comes out sorted by path, not in load order.
    for (const auto& entry : rt.libraries) {
        paths.push_back(entry.first);
    }
    return paths;
}

}  // namespace kavo::com
