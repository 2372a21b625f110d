// Part of Tovel.so itself: puts the search bar on every toolbar the library creates, serves the
// address-bar search hook and switches it with the library's registration.
#include "toolbar/band/TovelClasses.h"
#include "toolbar/band/TovelRegistration.h"
#include "toolbar/search/KavoSearchHook.h"
#include "toolbar/search/SearchHookSwitch.h"
#include "toolbar/search/ToolBarSearchBar.h"

namespace {

struct SearchBarRegistrar {
    SearchBarRegistrar() {
        kavo::tovel::SetSearchBarFactory(&kavo::search::MakeToolBarSearchBar);
        kavo::tovel::SetClassCreator(kavo::tovel::CLSID_KavoSearchHook,
                                     &kavo::search::KavoSearchHook::Create);
        kavo::tovel::SetSearchHookSwitch([](bool on) {
            if (on) {
                kavo::search::SwitchSearchHookOn();
            } else {
                kavo::search::SwitchSearchHookOff();
            }
        });
    }
};

const SearchBarRegistrar registrar;

}  // namespace
