#pragma once

// The page menu on a toolbar window: shown instead of the browser's context menu for a right
// click with the left button or Shift held; the page links it lists, the link list dialog and the
// two selection tools.

#include <memory>

#include "toolbar/band/ToolBarUnit.h"

namespace kavo::pagetools {

// Null when the regular-expression object cannot be made.
std::unique_ptr<tovel::ToolBarUnit> MakePageMenuSteps(tovel::CKavoToolBar& toolbar);

}  // namespace kavo::pagetools
