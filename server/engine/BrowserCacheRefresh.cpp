/*
 * Rebuilds an item's detection data from a cached copy of its page, going from the cheap entry
 * fields to the content and returning at the first thing that is lacking.
 */
#include "server/engine/BrowserCacheRefresh.h"

#include <algorithm>

#include "platform/inet/UrlCache.h"
#include "server/engine/UpdateDetection.h"

namespace kavo::engine {

void BrowserCacheRefresh(regexp::RegExp& regexp, const inet::UrlCache& cache, std::string_view url,
                         CheckState& state) {
    // Without a "#", find gives npos and the whole URL stays.
    url = url.substr(0, url.find('#'));
    const std::optional<inet::UrlCacheEntry> entry = cache.FindEntry(url);
    if (!entry) {
        return;
    }
    if (entry->lastModified) {
        if (std::optional<CalendarTime> time =
                FromEpochSeconds(entry->lastModified->time_since_epoch().count())) {
            state.lastModified = *time;
        }
    }
    // Keeps the low 32 bits: an entry of exactly 4294967296 bytes counts as 0 and ends here.
    const auto size = static_cast<std::int32_t>(static_cast<std::uint32_t>(entry->size));
    if (size == 0) {
        return;
    }
    if (state.filterFlags == 0) {
        state.size = size;
    }
    const std::optional<std::string> content = cache.ReadContent(*entry);
    if (!content) {
        return;
    }
    std::string page = ToShiftJis(*content);
    // META text is taken first, because ApplyFilter then changes `page` in place.
    if (std::optional<std::string> meta = ExtractMeta(
            regexp, std::string_view(page).substr(0, std::min(page.size(), kMetaWindowBytes)))) {
        state.metaText = std::move(*meta);
    }
    if (state.filterFlags != 0) {
        ApplyFilter(regexp, state.filterFlags, state.filterPattern, page);
        state.size = static_cast<std::int32_t>(page.size());
    }
    state.digest = Digest(page);
}

}  // namespace kavo::engine
