#pragma once

// The search's part of every toolbar window: the typed text (Enter, the combo box's keys, drops,
// the shortcuts of the page), the words of result pages, the engine analysis of the next
// navigation, and the address-bar search command of the main menu.

#include <memory>

#include "toolbar/band/ToolBarParts.h"
#include "toolbar/band/ToolBarUnit.h"

namespace kavo::search {

// The search bar and the search unit, as the library's toolbars have them.
void AddSearchParts(tovel::ToolBarParts& parts);

// The unit for one toolbar; null when the toolbar has no search bar of ours.
std::unique_ptr<tovel::ToolBarUnit> MakeSearchUnit(tovel::CKavoToolBar& toolbar);

}  // namespace kavo::search
