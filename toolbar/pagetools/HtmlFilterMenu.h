#pragma once

#include "toolbar/pagetools/HtmlFilterList.h"

class QMenu;

namespace kavo::pagetools {

// The placeholder of the filter submenu, kept (greyed) when there are no filters.
inline constexpr int kNoFiltersCommand = 32793;

// Fills the filter submenu of the main menu: the first filter takes over the placeholder item
// (the action whose data() is kNoFiltersCommand, else the menu's first action), every further
// one follows the one before. Each action has the filter's name as text and its command number
// as data(), and is checked when the filter is on. Without filters the menu stays as it is.
void FillMenu(QMenu& menu, const HtmlFilterList& filters);

}  // namespace kavo::pagetools
