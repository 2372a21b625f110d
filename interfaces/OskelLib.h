#pragma once

#include <string_view>

#include "platform/com/Guid.h"

// Identifiers of the Oskel server's type library, application and classes.
namespace kavo {

inline constexpr com::GUID LIBID_OSKELLib = com::MakeGuid("{E06A4F19-7C2B-4A85-9D3E-B85F21C6A740}");
inline constexpr com::GUID APPID_Oskel = com::MakeGuid("{7A3C1E50-2B94-4D61-9E08-51C6A2F0B3D7}");

inline constexpr com::CLSID CLSID_UpdateChecker =
    com::MakeGuid("{C4D2A871-5E3F-4B09-8A61-0F2E9B7C3D14}");
inline constexpr com::CLSID CLSID_UpdateItem =
    com::MakeGuid("{2F81B6C3-9A4E-4C57-B1D0-6E3A85F9C270}");
inline constexpr com::CLSID CLSID_UpdateItemCollection =
    com::MakeGuid("{9B5E0C27-4D81-4F3A-A6C9-E172D04B58F3}");

inline constexpr std::string_view kUpdateCheckerProgId = "Oskel.UpdateChecker.1";
inline constexpr std::string_view kUpdateCheckerVersionIndependentProgId = "Oskel.UpdateChecker";
inline constexpr std::string_view kUpdateItemProgId = "Oskel.UpdateItem.1";
inline constexpr std::string_view kUpdateItemVersionIndependentProgId = "Oskel.UpdateItem";
inline constexpr std::string_view kUpdateItemCollectionProgId = "Oskel.UpdateItemCollection.1";
inline constexpr std::string_view kUpdateItemCollectionVersionIndependentProgId =
    "Oskel.UpdateItemCollection";

}  // namespace kavo
