#pragma once

// The addresses "above" a page: the folder that holds it, every higher folder of the site, then
// the site's shorter host names while they still name a site rather than a registry (a
// top-level domain, or a Japanese second-level domain such as co.jp). ANSI text.

#include <string>
#include <string_view>
#include <vector>

namespace kavo::search {

// The parent list of `url`, nearest first; empty for a site's root page or an address without
// "/". A port stays on every host entry and never counts as part of a name.
std::vector<std::string> ParentAddresses(std::string_view url);

// Whether `name` is one of the generic or country-code top-level domains (any case).
bool IsTopLevelDomain(std::string_view name);

}  // namespace kavo::search
