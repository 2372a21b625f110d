#pragma once

// The composition root of Tovel.so: the parts every toolbar of the library is built from.

#include <functional>

#include "platform/com/ComPtr.h"
#include "platform/com/Guid.h"
#include "toolbar/band/ToolBarParts.h"
#include "toolbar/band/TovelRegistration.h"

namespace kavo::tovel {

ToolBarParts TovelParts();
// What the process-wide 500 ms timer does (dialog suppression); nothing when empty.
std::function<void()> TovelProcessTick();

// The creator of a class of the library other than the band (the search hook, ...); null when
// the library serves no such class.
using ClassCreator = com::ComPtr<com::IUnknown> (*)();
ClassCreator TovelClassCreator(const com::GUID& clsid);
// What registration and its removal do to the address-bar search hook.
SearchHookSwitch TovelSearchHookSwitch();

}  // namespace kavo::tovel
