/*
 * Writes and removes the HKEY_CLASSES_ROOT entries of a class or a type library. Both register
 * functions clear the old key tree, then carry one success flag through the writes: after the
 * first failure no further value is written, and what was written before it stays. Removal treats
 * an absent key as done, except that UnRegisterTypeLib reports a version that is not there.
 */
#include "platform/com/Registration.h"

#include <cstdio>

#include "platform/com/IgnoreFailure.h"
#include "platform/registry/Registry.h"

namespace kavo::com {

namespace {

using registry::Hive;
using registry::Key;

std::string ClassPath(const GUID& clsid) {
    return "CLSID\\" + GuidToString(clsid);
}

// The empty value name addresses the key's default value.
bool WriteDefault(const std::string& path, const std::string& value) {
    Key key = Key::Create(Hive::ClassesRoot, path);
    return key.valid() && key.SetString("", value);
}

// An empty progId is an entry left out, so it counts as success. An empty curVer leaves out the
// CurVer subkey.
bool WriteProgId(const std::string& progId, const ClassRegistration& entry,
                 const std::string& curVer) {
    if (progId.empty()) {
        return true;
    }
    // A backslash would turn the ProgID into a path and reach into another key's tree, for example
    // one below CLSID.
    if (progId.find('\\') != std::string::npos) {
        return false;
    }
    Key key = Key::Create(Hive::ClassesRoot, progId);
    if (!key.valid()) {
        return false;
    }
    bool ok = entry.description.empty() || key.SetString("", entry.description);
    ok = ok && WriteDefault(progId + "\\CLSID", GuidToString(entry.clsid));
    if (!curVer.empty()) {
        ok = ok && WriteDefault(progId + "\\CurVer", curVer);
    }
    return ok;
}

// False only when the key is there and stays (the hive file cannot be written).
bool DeleteKeyTree(const std::string& path) {
    // An empty path names no key below the hive, so nothing may be deleted for it.
    // UnregisterClassEntries relies on this for a ProgID that the entry leaves out.
    if (path.empty() || path.find('\\') == 0) {
        return true;
    }
    const Key key = Key::Open(Hive::ClassesRoot, path);
    return !key.valid() || key.DeleteTree();
}

std::string VersionKey(const GUID& libid, std::uint16_t major, std::uint16_t minor) {
    char version[16];
    // Both numbers are hexadecimal: version 1.10 becomes "1.a". The longest result, "ffff.ffff",
    // fits the buffer.
    std::snprintf(version, sizeof version, "%x.%x", major, minor);
    return "TypeLib\\" + GuidToString(libid) + "\\" + version;
}

}  // namespace

HRESULT RegisterClassEntries(const ClassRegistration& entry) {
    const std::string path = ClassPath(entry.clsid);
    IgnoreFailure(DeleteKeyTree(path), "a hive that cannot be written fails the writes below too");
    Key key = Key::Create(Hive::ClassesRoot, path);
    if (!key.valid()) {
        return SELFREG_E_CLASS;
    }
    bool ok = entry.description.empty() || key.SetString("", entry.description);
    if (entry.appId) {
        ok = ok && key.SetString("AppID", GuidToString(*entry.appId));
    }
    if (entry.server == ClassRegistration::Server::InProcess) {
        Key server = key.CreateSubkey("InprocServer32");
        ok = ok && server.valid() && server.SetString("", entry.serverPath);
        if (!entry.threadingModel.empty()) {
            ok = ok && server.SetString("ThreadingModel", entry.threadingModel);
        }
    } else {
        ok = ok && WriteDefault(path + "\\LocalServer32", entry.serverPath);
    }
    if (!entry.progId.empty()) {
        ok = ok && WriteDefault(path + "\\ProgID", entry.progId);
    }
    if (!entry.versionIndependentProgId.empty()) {
        ok =
            ok && WriteDefault(path + "\\VersionIndependentProgID", entry.versionIndependentProgId);
    }
    if (entry.typeLib) {
        ok = ok && WriteDefault(path + "\\TypeLib", GuidToString(*entry.typeLib));
    }
    if (entry.programmable) {
        ok = ok && Key::Create(Hive::ClassesRoot, path + "\\Programmable").valid();
    }
    // The versioned ProgID gets no CurVer; the version-independent one points at it. With
    // "Demo.Thing.1" and "Demo.Thing", the key Demo.Thing\CurVer holds "Demo.Thing.1".
    ok = ok && WriteProgId(entry.progId, entry, "");
    ok = ok && WriteProgId(entry.versionIndependentProgId, entry, entry.progId);
    return ok ? S_OK : SELFREG_E_CLASS;
}

HRESULT UnregisterClassEntries(const ClassRegistration& entry) {
    bool ok = true;
    for (const std::string& progId : {entry.progId, entry.versionIndependentProgId}) {
        // WriteProgId refuses such a name, so there is no key of ours to delete and skipping it is
        // no failure.
        if (progId.find('\\') == std::string::npos) {
            // The deletion stands before "&& ok" so that it is still tried after an earlier one
            // failed.
            ok = DeleteKeyTree(progId) && ok;
        }
    }
    ok = DeleteKeyTree(ClassPath(entry.clsid)) && ok;
    return ok ? S_OK : REGDB_E_WRITEREGDB;
}

HRESULT RegisterTypeLib(const TypeLibRegistration& entry) {
    const std::string path = VersionKey(entry.libid, entry.major, entry.minor);
    IgnoreFailure(DeleteKeyTree(path), "a hive that cannot be written fails the writes below too");
    Key version = Key::Create(Hive::ClassesRoot, path);
    if (!version.valid()) {
        return SELFREG_E_TYPELIB;
    }
    char lcid[16];
    // The language is a hexadecimal key name without prefix: 1033 becomes "409", and 0 stays "0".
    std::snprintf(lcid, sizeof lcid, "%x", entry.lcid);
    bool ok = version.SetString("", entry.helpText);
    ok = ok && WriteDefault(path + "\\FLAGS", "0");
    ok = ok && WriteDefault(path + "\\HELPDIR", entry.helpDir);
    ok = ok && WriteDefault(path + "\\" + lcid + "\\linux", entry.path);
    return ok ? S_OK : SELFREG_E_TYPELIB;
}

HRESULT UnRegisterTypeLib(const GUID& libid, std::uint16_t major, std::uint16_t minor) {
    const Key version = Key::Open(Hive::ClassesRoot, VersionKey(libid, major, minor));
    if (!version.valid()) {
        return TYPE_E_ELEMENTNOTFOUND;
    }
    if (!version.DeleteTree()) {
        return REGDB_E_WRITEREGDB;
    }
    // This must follow the deletion above, or the version just removed would still be listed and
    // keep the library key alive.
    const Key library = Key::Open(Hive::ClassesRoot, "TypeLib\\" + GuidToString(libid));
    if (library.valid() && library.SubkeyNames().empty() && !library.DeleteTree()) {
        return REGDB_E_WRITEREGDB;
    }
    return S_OK;
}

}  // namespace kavo::com
