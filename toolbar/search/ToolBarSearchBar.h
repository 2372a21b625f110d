#pragma once

// The search bar in its place on the toolbar window.

#include <memory>

#include "toolbar/band/KavoToolBar.h"
#include "toolbar/search/QueryDispatch.h"

namespace kavo::search {

class CSearchBar;

// A search bar on `toolbar` reading the per-user "SearchEngine.xml"; when the toolbar is the
// browser window's CKavoToolBar, every change of the bar's width lays the toolbar out again.
std::unique_ptr<tovel::SearchBarPort> MakeToolBarSearchBar(QWidget* toolbar);

// The search bar behind a toolbar's port, or null when the port holds another widget.
CSearchBar* SearchBarOf(tovel::SearchBarPort& port);

// The query dispatch of a toolbar window: its search bar (its child), its Navigate and its
// user-click flag. The checker's item lookup and search history are left for the caller to add.
QueryDispatchTarget ToolBarQueryTarget(tovel::CKavoToolBar& toolbar);

}  // namespace kavo::search
