#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kavo::registry::detail {

// Converts between the encodings named as iconv knows them ("CP932", "UTF-8", "UTF-16LE").
// nullopt when the input holds a sequence that is invalid or has no counterpart in `to`.
std::optional<std::string> Convert(std::string_view input, const char* from, const char* to);

inline std::optional<std::string> Cp932ToUtf8(std::string_view s) {
    return Convert(s, "CP932", "UTF-8");
}
inline std::optional<std::string> Utf8ToCp932(std::string_view s) {
    return Convert(s, "UTF-8", "CP932");
}

}  // namespace kavo::registry::detail
