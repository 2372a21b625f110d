// Part of Tovel.so itself: the one place that names the toolbar's parts. A new part of the
// library joins here, as a field of ToolBarParts or a unit in one of its lists.
#include "toolbar/band/TovelParts.h"

#include "toolbar/band/KavoKavo.h"
#include "toolbar/band/KavoToolBar.h"
#include "toolbar/band/TovelClassObjects.h"
#include "toolbar/band/TovelClasses.h"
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

std::vector<TovelClassObject> TovelClassObjects() {
    return {
        {CLSID_KavoKavo, [] { return KavoKavo::Create(TovelParts()); }},
        // The script object, the document sink and the search hook are made by their parts
        // where those give them; until then each class answers its interface.
        {CLSID_KavoScript, [] { return MakeMemberlessObject(IID_IKavoScript); }},
        {CLSID_DocEventSink, [] { return MakeMemberlessObject(IID_IDocEventSink); }},
        {CLSID_KavoSearchHook, [] { return MakeMemberlessObject(IID_IKavoSearchHook); }},
    };
}

}  // namespace kavo::tovel
