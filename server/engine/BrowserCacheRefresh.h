#pragma once

#include <string_view>

#include "server/engine/CheckState.h"

namespace kavo::inet {
class UrlCache;
}
namespace kavo::regexp {
class RegExp;
}

namespace kavo::engine {

// When the user has opened a watched page: refreshes the item's detection data (last modified,
// size, digest, META text) from the browser cache's copy of `url`, so that the next check compares
// with what the user saw. Nothing changes when the cache has no entry or cannot read it.
void BrowserCacheRefresh(regexp::RegExp& regexp, const inet::UrlCache& cache, std::string_view url,
                         CheckState& state);

}  // namespace kavo::engine
