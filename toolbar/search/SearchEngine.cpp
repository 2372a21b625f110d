/*
 * Translates between SearchCode and its words in the list file, and picks the first real engine of
 * a tree. Both translations use one table, so a code written out reads back as the same value.
 */
#include "toolbar/search/SearchEngine.h"

#include <array>
#include <cstddef>

#include "platform/text/MbcsString.h"

namespace kavo::search {

namespace {

// Indexed by the SearchCode number, so the order must follow the enum: "EUC" at 2 is EucJp.
constexpr std::array<std::string_view, 4> kCodeWords = {"SJIS", "UTF8", "EUC", "JIS"};

}  // namespace

SearchCode ParseSearchCode(std::string_view text) {
    for (std::size_t i = 0; i < kCodeWords.size(); ++i) {
        if (text::EqualsIgnoreCase(text, kCodeWords[i])) {
            return static_cast<SearchCode>(i);
        }
    }
    return SearchCode::ShiftJis;
}

std::string_view SearchCodeWord(SearchCode code) {
    const auto index = static_cast<std::size_t>(code);
    return index < kCodeWords.size() ? kCodeWords[index] : kCodeWords[0];
}

SearchEngineRef FirstEngine(const SearchEngineTree& group) {
    std::size_t nextChild = 0;
    for (const SearchEngineRef& entry : group.entries) {
        if (!entry || IsSeparatorEntry(*entry) || IsColumnBreakEntry(*entry)) {
            continue;
        }
        if (!IsSubmenuEntry(*entry)) {
            return entry;
        }
        if (nextChild < group.children.size() && group.children[nextChild]) {
            if (SearchEngineRef inner = FirstEngine(*group.children[nextChild])) {
                return inner;
            }
        }
        // Each submenu marker uses up one child, even a null or engineless one; otherwise later
        // markers would be paired with the wrong group.
        ++nextChild;
    }
    return nullptr;
}

}  // namespace kavo::search
