#pragma once

// What registering the library writes: the Lirra class (ProgIDs, apartment-threaded in-process
// server at `libraryPath`, type library), its horizontal explorer bar category, and the bar's
// initial height under the user's explorer bar settings. Unregistering removes exactly that.

#include <string>

#include "platform/com/Hresult.h"

namespace kavo::windowlist {

inline constexpr const char* kLirraName = "Pellis [Tovel] (&P)";
inline constexpr const char* kLirraProgId = "Pellis.Lirra.1";
inline constexpr const char* kLirraVersionIndependentProgId = "Pellis.Lirra";
inline constexpr const char* kExplorerBarsKey =
    "Software\\Microsoft\\Internet Explorer\\Explorer Bars\\";
inline constexpr std::uint32_t kInitialBarHeight = 30;

[[nodiscard]] com::HRESULT RegisterPellis(const std::string& libraryPath);
com::HRESULT UnregisterPellis();

}  // namespace kavo::windowlist
