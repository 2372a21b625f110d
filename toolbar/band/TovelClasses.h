#pragma once

// The classes of Tovel's type library and the names they are registered under.

#include <array>
#include <string_view>

#include <cstdint>

#include "platform/com/Dispatch.h"

namespace kavo::tovel {

using com::GUID;
using com::MakeGuid;

inline constexpr GUID LIBID_Tovel = MakeGuid("{B2E97D35-6A18-4C0F-9E74-3F51A8C0D6E9}");
inline constexpr std::uint16_t kTypeLibMajor = 1;
inline constexpr std::uint16_t kTypeLibMinor = 0;
inline constexpr com::LCID kTypeLibLcid = 0x409;
// CP932 of "Tovel 1.0 ﾀｲﾌﾟ ﾗｲﾌﾞﾗﾘ" (half-width katakana).
inline constexpr std::string_view kTypeLibHelpText =
    "Tovel 1.0 \xC0\xB2\xCC\xDF \xD7\xB2\xCC\xDE\xD7\xD8";

inline constexpr GUID CLSID_KavoKavo = MakeGuid("{81F4C0E5-A6B3-47D2-9C18-E5B0723D4F96}");
inline constexpr GUID CLSID_KavoScript = MakeGuid("{4B7A9D06-E3C1-4F28-B5A4-16D9E80C3F72}");
inline constexpr GUID CLSID_DocEventSink = MakeGuid("{F9260CB8-15D7-4E3A-8B49-C07E2A65D1B3}");
inline constexpr GUID CLSID_KavoSearchHook = MakeGuid("{37C5E1A4-8D02-4B96-A73F-D4E9016BC258}");

// The browser's class for toolbar buttons that show a band.
inline constexpr std::string_view kBandButtonClsid = "{E0DD6CAB-2D10-11D2-8F1A-0000F87ABD16}";

struct TovelClass {
    GUID clsid;
    std::string_view progId;                    // versioned
    std::string_view versionIndependentProgId;  // without ".1"
    std::string_view description;               // default value of the class and ProgID keys
};

inline constexpr std::array<TovelClass, 4> kTovelClasses = {{
    {CLSID_KavoKavo, "Tovel.KavoKavo.1", "Tovel.KavoKavo", "Tovel"},
    {CLSID_KavoScript, "Tovel.KavoScript.1", "Tovel.KavoScript", "KavoScript Class"},
    {CLSID_DocEventSink, "Tovel.DocEventSink.1", "Tovel.DocEventSink", "DocEventSink Class"},
    {CLSID_KavoSearchHook, "Tovel.KavoSearchHook.1", "Tovel.KavoSearchHook",
     "KavoSearchHook Class"},
}};

// The dispatch interfaces of the four classes; all but the script object's have no members of
// their own.
inline constexpr GUID IID_IKavoKavo = MakeGuid("{0D6F2B91-C47E-4A53-81B2-7E95D3A0C4F8}");
inline constexpr GUID IID_IKavoScript = MakeGuid("{C85A1E3F-29B7-4D64-A0E8-5B3C7F19D206}");
inline constexpr GUID IID_IDocEventSink = MakeGuid("{6A3D09C2-E8F1-4B75-9C26-A1E4B70D3F58}");
inline constexpr GUID IID_IKavoSearchHook = MakeGuid("{E7B1F45A-0C93-4D28-B6E5-29F8C3A17D04}");

// Registry keys under HKEY_LOCAL_MACHINE.
inline constexpr std::string_view kToolbarKey = "Software\\Microsoft\\Internet Explorer\\Toolbar";
inline constexpr std::string_view kExtensionsKey =
    "Software\\Microsoft\\Internet Explorer\\Extensions\\";

}  // namespace kavo::tovel
