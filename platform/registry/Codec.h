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

// ASCII case folding; bytes of 0x80 and above (all of UTF-8's multi-byte sequences) are kept.
std::string FoldCase(std::string_view s);
bool EqualNoCase(std::string_view a, std::string_view b);

}  // namespace kavo::registry::detail
