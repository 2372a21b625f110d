#pragma once

// The main menu's switches of the toolbar's own settings: reload after change, the combo box's
// display and sort order, dialog suppression, and "save" with the message that confirms it.

#include <memory>

#include "toolbar/band/ToolBarUnit.h"

namespace kavo::tovel {

std::unique_ptr<ToolBarUnit> MakeToolBarToggles(CKavoToolBar& toolbar);

}  // namespace kavo::tovel
