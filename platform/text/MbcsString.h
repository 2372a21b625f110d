#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kavo::text {

// Byte-string helpers that respect CP932 double-byte characters: a trail byte (which may look
// like an ASCII letter, "\" or "|") is never taken for a character of its own.

// Lead bytes of CP932: 0x81-0x9F and 0xE0-0xFC.
[[nodiscard]] constexpr bool IsLeadByte(unsigned char byte) {
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

// Length in bytes of the character starting at `pos`: 1 or 2 (1 for a lead byte at the very end),
// 0 at or past the end.
[[nodiscard]] std::size_t CharLength(std::string_view text, std::size_t pos);

// Position of the first occurrence of `needle` in `text` at or after `from` that begins on a
// character boundary, or npos. An empty needle is found at `from` (when from <= size).
[[nodiscard]] std::size_t Find(std::string_view text, std::string_view needle,
                               std::size_t from = 0);
[[nodiscard]] inline bool Contains(std::string_view text, std::string_view needle) {
    return Find(text, needle) != std::string_view::npos;
}

// The ANSI lower- and upper-casing: ASCII letters change, double-byte characters are left as
// they are (their trail bytes included).
[[nodiscard]] std::string ToLowerAnsi(std::string_view text);
[[nodiscard]] std::string ToUpperAnsi(std::string_view text);
void MakeLowerAnsi(std::string& text);
void MakeUpperAnsi(std::string& text);

// The longest start of `text` of at most `maxBytes` bytes that ends on a character boundary
// (a double-byte character is never cut in two).
std::string CutAnsi(std::string_view text, std::size_t maxBytes);

// Comparisons without regard to ASCII letter case, double-byte characters compared exactly.
[[nodiscard]] bool EqualsIgnoreCase(std::string_view a, std::string_view b);
[[nodiscard]] bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix);
// Like Find, without regard to ASCII letter case.
[[nodiscard]] std::size_t FindIgnoreCase(std::string_view text, std::string_view needle,
                                         std::size_t from = 0);

}  // namespace kavo::text
