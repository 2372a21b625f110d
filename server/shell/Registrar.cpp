/*
 * Writes and removes the program's registry entries under the classes root, and finds the path of
 * the running program. Registration and removal both walk the same class table and build their
 * entries with the same helper, so the two sides name the same classes. Registering reports an
 * HRESULT that only the class entries and the type library decide; other failures go to standard
 * error. Removal goes through its steps whatever fails and returns nothing.
 */
#include "server/shell/Registrar.h"

#include <iostream>
#include <string>
#include <system_error>

#include "platform/com/Registration.h"
#include "platform/registry/Registry.h"
#include "server/shell/ClassTable.h"
#include "server/shell/TypeLibFile.h"

namespace kavo::shell {

namespace {

using registry::Hive;
using registry::Key;

const std::string kAppIdText = com::GuidToString(APPID_Oskel);

std::string AppIdKey() {
    return "AppID\\" + kAppIdText;
}
std::string AppExeKey() {
    return "AppID\\" + std::string(kAppExeKey);
}
std::string LocalServerKey(const com::CLSID& clsid) {
    return "CLSID\\" + com::GuidToString(clsid) + "\\LocalServer32";
}

// Serves both directions: registration passes the program's path, removal passes an empty one.
com::ClassRegistration EntryFor(const OskelClass& c, const std::string& programPath) {
    com::ClassRegistration entry;
    entry.clsid = c.clsid;
    entry.description = std::string(c.description);
    entry.progId = std::string(c.progId);
    entry.versionIndependentProgId = std::string(c.versionIndependentProgId);
    entry.server = com::ClassRegistration::Server::LocalServer;
    entry.serverPath = programPath;
    entry.typeLib = LIBID_OSKELLib;
    entry.appId = APPID_Oskel;
    entry.programmable = true;
    return entry;
}

// Both keys are created before either value is written. The values are then written in order, so a
// failure on the first leaves the second unwritten.
bool WriteAppEntries() {
    const Key app = Key::Create(Hive::ClassesRoot, AppIdKey());
    const Key exe = Key::Create(Hive::ClassesRoot, AppExeKey());
    return app.valid() && app.SetString("", std::string(kAppName)) && exe.valid() &&
           exe.SetString("AppID", kAppIdText);
}

// A removal that fails leaves its entries; unregistration goes on with the others.
void DeleteTree(const std::string& path) {
    const Key key = Key::Open(Hive::ClassesRoot, path);
    // A key that does not open is passed over silently, so removing entries that are not there
    // prints nothing.
    if (key.valid() && !key.DeleteTree()) {
        std::cerr << "Oskel: cannot remove " << path << " from the registry\n";
    }
}

}  // namespace

com::HRESULT RegisterServer(const std::filesystem::path& programPath) {
    const std::string path = programPath.string();
    // The application entries do not decide the result: the classes do.
    if (!WriteAppEntries()) {
        std::cerr << "Oskel: cannot write the application entries to the registry\n";
    }
    com::HRESULT result = com::S_OK;
    for (const OskelClass& c : kOskelClasses) {
        result = com::RegisterClassEntries(EntryFor(c, path));
        // The failing code is kept as the result. If the second class fails, the later ones are
        // not tried and the type library is skipped, but the path loop at the end still visits
        // every class.
        if (com::FAILED(result)) {
            break;
        }
    }
    if (com::SUCCEEDED(result)) {
        std::filesystem::path loadedFrom;
        std::optional<TypeLibrary> lib = LoadTypeLibOfProgram(programPath, &loadedFrom);
        if (!lib) {
            result = com::TYPE_E_CANTLOADLIBRARY;
        } else {
            com::TypeLibRegistration entry;
            entry.libid = lib->libid;
            entry.major = lib->major;
            entry.minor = lib->minor;
            entry.lcid = lib->lcid;
            entry.helpText = lib->helpText;
            // The library is registered under the path the loader reported, while the help folder
            // is the program's own.
            entry.path = loadedFrom.string();
            entry.helpDir = programPath.parent_path().string();
            result = com::RegisterTypeLib(entry);
        }
    }
    // The long path goes in whatever happened above: the installer shows it.
    for (const OskelClass& c : kOskelClasses) {
        const Key key = Key::Create(Hive::ClassesRoot, LocalServerKey(c.clsid));
        if (!key.valid() || !key.SetString("", path)) {
            // The class keeps the path its registration wrote; the result stays that of the
            // registration.
            std::cerr << "Oskel: cannot write the program's path to the registry\n";
        }
    }
    return result;
}

void UnregisterServer(const std::filesystem::path& programPath) {
    DeleteTree(AppIdKey());
    DeleteTree(AppExeKey());
    for (const OskelClass& c : kOskelClasses) {
        if (com::FAILED(com::UnregisterClassEntries(EntryFor(c, {})))) {
            std::cerr << "Oskel: cannot remove a class's entries from the registry\n";
        }
    }
    // The library's id and version come from the file itself, so when it cannot be loaded its
    // registration stays and nothing is printed.
    if (std::optional<TypeLibrary> lib = LoadTypeLibOfProgram(programPath)) {
        const com::HRESULT hr = com::UnRegisterTypeLib(lib->libid, lib->major, lib->minor);
        // An entry that was not found counts as already removed.
        if (com::FAILED(hr) && hr != com::TYPE_E_ELEMENTNOTFOUND) {
            std::cerr << "Oskel: cannot remove the type library from the registry\n";
        }
    }
}

std::filesystem::path RunningProgramPath() {
    // With the error code overload a failed lookup does not throw; the caller gets an empty path.
    std::error_code ec;
    std::filesystem::path path = std::filesystem::canonical("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : path;
}

}  // namespace kavo::shell
