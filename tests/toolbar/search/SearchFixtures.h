#pragma once

// Small helpers shared by the search tests: list files from UTF-8 literals, CP932 conversions,
// and a compact rendering of an engine tree.
#include <string>
#include <string_view>

#include "platform/text/AnsiText.h"
#include "toolbar/search/SearchEngine.h"
#include "toolbar/search/SearchEngineList.h"

namespace kavo::search::test {

// CP932 bytes of a UTF-8 literal.
inline std::string A(std::string_view utf8) {
    return text::FromUtf8(utf8);
}

// A whole list file around `body` (UTF-8, no declaration).
inline std::string ListFile(std::string_view body) {
    return "<searchengine>" + std::string(body) + "</searchengine>";
}

inline std::string Item(std::string_view name, std::string_view href, std::string_view extra = "") {
    return "<item><name>" + std::string(name) + "</name><href>" + std::string(href) + "</href>" +
           std::string(extra) + "</item>";
}

// Entries in order, comma-separated; a submenu entry shows its group as "{caption:...}" and, with
// no child group left, as "{}".
inline std::string Render(const SearchEngineTree& group) {
    std::string out;
    std::size_t child = 0;
    for (const SearchEngineRef& entry : group.entries) {
        if (!out.empty()) {
            out += ',';
        }
        if (IsSubmenuEntry(*entry)) {
            if (child < group.children.size()) {
                const SearchEngineTree& sub = *group.children[child++];
                out += "{" + sub.name + ":" + Render(sub) + "}";
            } else {
                out += "{}";
            }
        } else {
            out += entry->name;
        }
    }
    return out;
}

inline SearchEngineTreeRef TreeOf(std::string_view fileBytes) {
    OpenedSearchEngineList opened = OpenSearchEngineListBytes(fileBytes);
    return opened.ok() ? BuildSearchEngineTree(opened.list) : nullptr;
}

}  // namespace kavo::search::test
