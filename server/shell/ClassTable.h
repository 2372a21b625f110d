#pragma once

#include <array>
#include <string_view>

#include "interfaces/OskelLib.h"
#include "platform/com/Guid.h"

namespace kavo::shell {

// One class the Oskel program serves. Registration, publishing and unregistration walk the table
// in its order.
struct OskelClass {
    std::string_view name;
    com::CLSID clsid;
    std::string_view progId;
    std::string_view versionIndependentProgId;
    std::string_view description;
};

inline constexpr std::array<OskelClass, 3> kOskelClasses = {{
    {"UpdateChecker", CLSID_UpdateChecker, kUpdateCheckerProgId,
     kUpdateCheckerVersionIndependentProgId, "UpdateChecker Class"},
    {"UpdateItem", CLSID_UpdateItem, kUpdateItemProgId, kUpdateItemVersionIndependentProgId,
     "UpdateItem Class"},
    {"UpdateItemCollection", CLSID_UpdateItemCollection, kUpdateItemCollectionProgId,
     kUpdateItemCollectionVersionIndependentProgId, "UpdateItemCollection Class"},
}};

// The application entries: HKCR\AppID\{appid} (default) "Oskel" and HKCR\AppID\Oskel.EXE AppID.
inline constexpr std::string_view kAppName = "Oskel";
inline constexpr std::string_view kAppExeKey = "Oskel.EXE";

}  // namespace kavo::shell
