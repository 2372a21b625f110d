#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kavo::search {

// How search words are encoded for an engine. The numbers are used throughout the search code
// (the analysis keyword table is indexed by them).
enum class SearchCode : int {
    ShiftJis = 0,
    Utf8 = 1,
    EucJp = 2,
    Iso2022Jp = 3,
};

// The `code` text of the list file: "SJIS", "UTF8", "EUC" or "JIS" in any case; anything else is
// Shift_JIS.
SearchCode ParseSearchCode(std::string_view text);
// "SJIS", "UTF8", "EUC", "JIS".
std::string_view SearchCodeWord(SearchCode code);

// One entry of the engine list: an engine, or a marker told apart by its name (a separator, a
// column break, or a submenu standing for the group's next unused child group). Texts are CP932.
struct SEARCHENGINE {
    std::string name;
    std::string href;
    std::string arg;
    SearchCode code = SearchCode::ShiftJis;
    bool post = false;

    bool operator==(const SEARCHENGINE&) const = default;
};

// Engines are shared: the search bar's current engine outlives the list it was picked from.
using SearchEngineRef = std::shared_ptr<const SEARCHENGINE>;

inline constexpr std::string_view kSeparatorEntryName = "##HR##";
inline constexpr std::string_view kColumnBreakEntryName = "##VR##";

inline bool IsSeparatorEntry(const SEARCHENGINE& e) {
    return e.name == kSeparatorEntryName;
}
inline bool IsColumnBreakEntry(const SEARCHENGINE& e) {
    return e.name == kColumnBreakEntryName;
}
inline bool IsSubmenuEntry(const SEARCHENGINE& e) {
    return e.name.empty();
}

// One group of the list: the root (empty name) or a `search` element with its `class` caption.
struct SearchEngineTree {
    std::string name;
    std::vector<SearchEngineRef> entries;
    std::vector<std::shared_ptr<const SearchEngineTree>> children;
};

using SearchEngineTreeRef = std::shared_ptr<const SearchEngineTree>;

// The first engine of `group` in document order, groups entered where they stand; markers
// (separators, column breaks, submenus) are never engines. Null when the list has none.
SearchEngineRef FirstEngine(const SearchEngineTree& group);

}  // namespace kavo::search
