#pragma once

// The HTML filters on a toolbar window: the filter list loaded with the first toolbar of the
// process, the filter submenu of the main menu with its toggles (500 up), their Apply flags in
// "save", and the rewriting of pages and frames at the page events.

#include <memory>

#include "toolbar/band/ToolBarUnit.h"

namespace kavo::pagetools {

// Null when the filter list's regular-expression object cannot be made.
std::unique_ptr<tovel::ToolBarUnit> MakeHtmlFilterSteps(tovel::CKavoToolBar& toolbar);

}  // namespace kavo::pagetools
