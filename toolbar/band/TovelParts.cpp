// Part of Tovel.so itself: the one place that names the toolbar's parts. A new part of the
// library joins here, as a field of ToolBarParts or a unit in one of its lists.
#include "toolbar/band/TovelParts.h"

#include "toolbar/band/KavoToolBar.h"
#include "toolbar/pagetools/HtmlFilterSteps.h"
#include "toolbar/pagetools/PageMenuSteps.h"
#include "toolbar/pagetools/PopupSteps.h"
#include "toolbar/search/ToolBarSearchBar.h"

namespace kavo::tovel {

ToolBarParts TovelParts() {
    ToolBarParts parts;
    parts.searchBar = [](CKavoToolBar& toolbar) { return search::MakeToolBarSearchBar(&toolbar); };
    parts.pageTools.push_back(&pagetools::MakeHtmlFilterSteps);
    parts.pageTools.push_back(&pagetools::MakePopupSteps);
    parts.pageTools.push_back(&pagetools::MakePageMenuSteps);
    parts.newWindow = &pagetools::DecideNewWindow;
    return parts;
}

std::function<void()> TovelProcessTick() {
    return &pagetools::DialogSuppressionTick;
}

}  // namespace kavo::tovel
