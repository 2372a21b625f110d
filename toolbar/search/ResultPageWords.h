#pragma once

// The search words of a web search engine's result page, read from its address, so that the
// combo box and the word buttons follow searches made on the engine's own page.

#include <optional>
#include <string>
#include <string_view>

namespace kavo::search {

// The beginning of the result-page addresses of the engine followed: the scheme and the host up
// to the dot in front of its top-level domain; compared without regard to case.
inline constexpr std::string_view kResultPagePrefix = "http://www.google.";

// The words (CP932, each followed by one space) of the first "q=" value of `address`; none when
// the address is not a result page, has no such value, or the value is an operator query
// (holds ":").
std::optional<std::string> ResultPageWords(std::string_view address,
                                           std::string_view prefix = kResultPagePrefix);

}  // namespace kavo::search
