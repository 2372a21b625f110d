/*
 * Trims, lowercases and compares byte strings without consulting a locale. Case folding goes
 * through the one-character ToLowerAscii of the header, and the trims copy nothing.
 */
#include "platform/text/AsciiText.h"

#include <algorithm>

namespace kavo::text {

std::string_view TrimLeftAscii(std::string_view text, std::string_view blanks) {
    const std::size_t first = text.find_first_not_of(blanks);
    // Empty or all-blank text gives a default view, whose data() is null and does not point into
    // `text`.
    return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

std::string_view TrimRightAscii(std::string_view text, std::string_view blanks) {
    const std::size_t last = text.find_last_not_of(blanks);
    return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

std::string_view TrimAscii(std::string_view text, std::string_view blanks) {
    return TrimRightAscii(TrimLeftAscii(text, blanks), blanks);
}

std::string ToLowerAscii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        c = ToLowerAscii(c);
    }
    return lower;
}

bool EqualsNoCaseAscii(std::string_view a, std::string_view b) {
    // With equal sizes, a prefix match covers both strings whole.
    return a.size() == b.size() && StartsWithNoCaseAscii(a, b);
}

bool StartsWithNoCaseAscii(std::string_view text, std::string_view prefix) {
    // The size test must come first: std::equal reads prefix.size() bytes of `text` unchecked.
    return prefix.size() <= text.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(),
                      [](char a, char b) { return ToLowerAscii(a) == ToLowerAscii(b); });
}

}  // namespace kavo::text
