#pragma once

// The composition root of Tovel.so: the parts every toolbar of the library is built from.

#include <functional>

#include "toolbar/band/ToolBarParts.h"

namespace kavo::tovel {

ToolBarParts TovelParts();
// What the process-wide 500 ms timer does (dialog suppression); nothing when empty.
std::function<void()> TovelProcessTick();

}  // namespace kavo::tovel
