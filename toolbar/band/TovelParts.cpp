// Part of Tovel.so itself: the one place that names the toolbar's parts. A new part of the
// library joins here, as a field of ToolBarParts or a unit in one of its lists.
#include "toolbar/band/TovelParts.h"

#include "toolbar/band/AddPageAsItem.h"
#include "toolbar/band/FailureNote.h"
#include "toolbar/band/KavoKavo.h"
#include "toolbar/band/KavoToolBar.h"
#include "toolbar/band/TovelClassObjects.h"
#include "toolbar/band/TovelClasses.h"
#include "toolbar/pagetools/HtmlFilterSteps.h"
#include "toolbar/pagetools/PageMenuSteps.h"
#include "toolbar/pagetools/PopupSteps.h"
#include "toolbar/script/ScriptRunner.h"
#include "toolbar/search/KavoSearchHook.h"
#include "toolbar/search/SearchHookSwitch.h"
#include "toolbar/search/SearchUnit.h"

namespace kavo::tovel {

ToolBarParts TovelParts() {
    ToolBarParts parts;
    search::AddSearchParts(parts);
    parts.units.push_back(&MakeAddPageAsItem);
    parts.pageTools.push_back(&pagetools::MakeHtmlFilterSteps);
    parts.pageTools.push_back(&pagetools::MakePopupSteps);
    parts.pageTools.push_back(&pagetools::MakePageMenuSteps);
    parts.newWindow = &pagetools::DecideNewWindow;
    parts.runScript = [](const ScriptRequest& request) {
        RunScriptCommand(request.name, request.browser, request.newWindow);
    };
    return parts;
}

std::function<void()> TovelProcessTick() {
    return &pagetools::DialogSuppressionTick;
}

SearchHookSwitch TovelSearchHookSwitch() {
    return [](bool on) {
        if (!(on ? search::SwitchSearchHookOn() : search::SwitchSearchHookOff())) {
            NoteFailure("cannot switch the address-bar search hook in the registry");
        }
    };
}

std::vector<TovelClassObject> TovelClassObjects() {
    return {
        {CLSID_KavoKavo, [] { return KavoKavo::Create(TovelParts()); }},
        {CLSID_KavoScript, [] { return MakeKavoScriptObject(); }},
        {CLSID_KavoSearchHook, [] { return search::KavoSearchHook::Create(); }},
        // The toolbar makes its document sinks itself, inside the library; made from outside,
        // the class answers its interface and has no members.
        {CLSID_DocEventSink, [] { return MakeMemberlessObject(IID_IDocEventSink); }},
    };
}

}  // namespace kavo::tovel
