#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace kavo::text {

// Byte-string helpers for ASCII words: protocol tokens, header and switch names, setting keys.
// Only the 26 letters 'A'-'Z' change case or compare without regard to it; every other byte,
// 0x80 and above included, is taken exactly as it is. They know nothing of double-byte text:
// where a CP932 trail byte must not be taken for a letter, use the forms in MbcsString.h.

namespace detail {
constexpr std::array<char, 0x21> ControlsAndSpace() {
    std::array<char, 0x21> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>(i);
    }
    return bytes;
}
inline constexpr std::array<char, 0x21> kControlsAndSpaceBytes = ControlsAndSpace();
}  // namespace detail

// The sets of blanks the trims take. Each caller names the set its format defines.
// Space and horizontal tab.
inline constexpr std::string_view kSpaceAndTab = " \t";
// Space, tab, CR and LF.
inline constexpr std::string_view kSpaceTabAndLineEnds = " \t\r\n";
// Space, tab, LF, VT, FF and CR: what isspace takes in the "C" locale.
inline constexpr std::string_view kAsciiWhiteSpace = " \t\n\v\f\r";
// Every byte from 0x00 to 0x20: the control characters and space.
inline constexpr std::string_view kControlsAndSpace(detail::kControlsAndSpaceBytes.data(),
                                                    detail::kControlsAndSpaceBytes.size());

// `text` without the bytes of `blanks` at its start, its end or both. The result views `text`.
[[nodiscard]] std::string_view TrimLeftAscii(std::string_view text,
                                             std::string_view blanks = kSpaceAndTab);
[[nodiscard]] std::string_view TrimRightAscii(std::string_view text,
                                              std::string_view blanks = kSpaceAndTab);
[[nodiscard]] std::string_view TrimAscii(std::string_view text,
                                         std::string_view blanks = kSpaceAndTab);

[[nodiscard]] constexpr char ToLowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
[[nodiscard]] std::string ToLowerAscii(std::string_view text);

[[nodiscard]] bool EqualsNoCaseAscii(std::string_view a, std::string_view b);
[[nodiscard]] bool StartsWithNoCaseAscii(std::string_view text, std::string_view prefix);

}  // namespace kavo::text
