// Part of Tovel.so itself: puts the search bar on every toolbar the library creates.
#include "toolbar/search/ToolBarSearchBar.h"

namespace {

struct SearchBarRegistrar {
    SearchBarRegistrar() { kavo::tovel::SetSearchBarFactory(&kavo::search::MakeToolBarSearchBar); }
};

const SearchBarRegistrar registrar;

}  // namespace
