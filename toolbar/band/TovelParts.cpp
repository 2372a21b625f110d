// Part of Tovel.so itself: the one place that names the toolbar's parts. A new part of the
// library joins here, as a field of ToolBarParts or a unit in one of its lists.
#include "toolbar/band/TovelParts.h"

#include "toolbar/band/AddPageAsItem.h"
#include "toolbar/band/KavoKavo.h"
#include "toolbar/band/KavoToolBar.h"
#include "toolbar/band/TovelClassObjects.h"
#include "toolbar/band/TovelClasses.h"
#include "toolbar/pagetools/HtmlFilterSteps.h"
#include "toolbar/search/KavoSearchHook.h"
#include "toolbar/search/SearchHookSwitch.h"
#include "toolbar/search/SearchUnit.h"

namespace kavo::tovel {

ToolBarParts TovelParts() {
    ToolBarParts parts;
    search::AddSearchParts(parts);
    parts.units.push_back(&MakeAddPageAsItem);
    parts.pageTools.push_back(&pagetools::MakeHtmlFilterSteps);
    return parts;
}

std::function<void()> TovelProcessTick() {
    return {};
}

std::vector<TovelClassObject> TovelClassObjects() {
    return {
        {CLSID_KavoKavo, [] { return KavoKavo::Create(TovelParts()); }},
        // The script object and the document sink are made by their parts where those give
        // them; until then each class answers its interface.
        {CLSID_KavoScript, [] { return MakeMemberlessObject(IID_IKavoScript); }},
        {CLSID_DocEventSink, [] { return MakeMemberlessObject(IID_IDocEventSink); }},
        {CLSID_KavoSearchHook, &search::KavoSearchHook::Create},
    };
}

SearchHookSwitch TovelSearchHookSwitch() {
    return [](bool on) {
        if (on) {
            search::SwitchSearchHookOn();
        } else {
            search::SwitchSearchHookOff();
        }
    };
}

}  // namespace kavo::tovel
