#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "toolbar/search/SearchEngine.h"

namespace kavo::search {

// Escapes text for an element of the list file; an ampersand that an escape inserts is never
// escaped again.
std::string EscapeItemText(std::string_view text);
// The shortcut character as it goes between the `key` tags.
std::string EscapeItemKey(char key);

// The text of one `item` element, CR LF line ends, for the user to paste into the list file.
// `name` and `arg` are escaped here; `href` goes in unchanged.
std::string MakeItemText(std::string_view name, std::string_view href, std::optional<char> key,
                         std::string_view arg, SearchCode code, bool post);

}  // namespace kavo::search
