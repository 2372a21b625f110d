#pragma once

#include <string>

#include "platform/com/Hresult.h"

namespace kavo::tovel {

// The library's self-registration, for the module at `modulePath` (the path the system reports
// for the loaded library): the band's Toolbar entry, the four classes with their ProgIDs, the
// type library and the browser's button entry. The result of the class and type-library step.
[[nodiscard]] com::HRESULT RegisterTovel(const std::string& modulePath);
// Removes everything RegisterTovel wrote; S_OK.
com::HRESULT UnregisterTovel(const std::string& modulePath);

// Turns the address-bar search hook on or off; the search hook's own library part replaces this.
using SearchHookSwitch = void (*)(bool on);
void SetSearchHookSwitch(SearchHookSwitch hookSwitch);

}  // namespace kavo::tovel
