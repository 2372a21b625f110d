#pragma once

// The composition root of Tovel.so: the parts every toolbar of the library is built from.

#include <functional>

#include "toolbar/band/ToolBarParts.h"
#include "toolbar/band/TovelRegistration.h"

namespace kavo::tovel {

ToolBarParts TovelParts();
// What the process-wide 500 ms timer does (dialog suppression); nothing when empty.
std::function<void()> TovelProcessTick();

// What registration and its removal do to the address-bar search hook.
SearchHookSwitch TovelSearchHookSwitch();

}  // namespace kavo::tovel
