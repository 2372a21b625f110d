#pragma once

// The search's part of every toolbar window: the typed text (Enter, the combo box's keys, drops,
// the shortcuts of the page), the words of result pages, the engine analysis of the next
// navigation, the address-bar search command of the main menu, and the status page kept fresh
// when the user reloads it.

#include <memory>

#include "toolbar/band/ToolBarParts.h"
#include "toolbar/band/ToolBarUnit.h"

namespace kavo::search {

// The search bar and the search unit, as the library's toolbars have them.
void AddSearchParts(tovel::ToolBarParts& parts);

// The unit for one toolbar; null when the toolbar has no search bar of ours.
std::unique_ptr<tovel::ToolBarUnit> MakeSearchUnit(tovel::CKavoToolBar& toolbar);

// Whether a DownloadComplete is the end of the user's reload of the status page: the band is
// shown, the top-level document has completed since the last top-level navigation, no download
// is left, the browser is done (ready state 4) and shows the status page.
bool IsStatusPageReload(tovel::CKavoToolBar& toolbar);

}  // namespace kavo::search
