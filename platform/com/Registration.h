#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/com/Dispatch.h"
#include "platform/com/Guid.h"
#include "platform/com/Hresult.h"

namespace kavo::com {

// The registry entries of one class under HKEY_CLASSES_ROOT:
//   CLSID\{clsid}                          (default) description
//   CLSID\{clsid}\InprocServer32           (default) library path, ThreadingModel
//     or CLSID\{clsid}\LocalServer32       (default) program path
//   CLSID\{clsid}\ProgID                   (default) progId
//   CLSID\{clsid}\VersionIndependentProgID (default) versionIndependentProgId
//   CLSID\{clsid}\TypeLib                  (default) "{libid}"
//   CLSID\{clsid}\Programmable             (key only, when programmable)
//   CLSID\{clsid}                          AppID "{appid}" (when set)
//   <progId>                               (default) description; \CLSID (default) "{clsid}"
//   <versionIndependentProgId>             (default) description; \CLSID; \CurVer progId
// Empty strings and unset optionals leave their entries out.
struct ClassRegistration {
    enum class Server { InProcess, LocalServer };
    GUID clsid;
    std::string description;
    std::string progId;
    std::string versionIndependentProgId;
    Server server = Server::InProcess;
    std::string serverPath;
    std::string threadingModel = "Apartment";  // in-process only
    std::optional<GUID> typeLib;
    std::optional<GUID> appId;
    bool programmable = false;
};

// Deletes the class key first (a re-registration leaves nothing stale), then writes the entries.
// SELFREG_E_CLASS when the registry cannot be written.
[[nodiscard]] HRESULT RegisterClassEntries(const ClassRegistration& entry);
// Removes the two ProgID keys and the class key with everything below them; S_OK when they were
// absent already, REGDB_E_WRITEREGDB when one stays because the registry cannot be written.
[[nodiscard]] HRESULT UnregisterClassEntries(const ClassRegistration& entry);

// A type library's registration under HKEY_CLASSES_ROOT\TypeLib\{libid}\<major>.<minor>:
// (default) helpText, FLAGS "0", HELPDIR helpDir, <lcid in hex>\linux (default) path.
struct TypeLibRegistration {
    GUID libid;
    std::uint16_t major = 1;
    std::uint16_t minor = 0;
    LCID lcid = 0;
    std::string helpText;
    std::string path;
    std::string helpDir;
};

// SELFREG_E_TYPELIB when the registry cannot be written.
[[nodiscard]] HRESULT RegisterTypeLib(const TypeLibRegistration& entry);
// Removes that version's key, and the library key when no version is left;
// TYPE_E_ELEMENTNOTFOUND when it was not registered, REGDB_E_WRITEREGDB when the registry cannot
// be written.
[[nodiscard]] HRESULT UnRegisterTypeLib(const GUID& libid, std::uint16_t major,
                                        std::uint16_t minor);

}  // namespace kavo::com
