#pragma once

#include <string>
#include <string_view>

// UTF-8 <-> UTF-16 for the libxml2 boundary (libxml2 keeps text as UTF-8).
namespace kavo::xml::detail {

// Malformed UTF-8 sequences become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8);

// Unpaired surrogates become U+FFFD. With `xmlCharsOnly`, characters XML 1.0 cannot carry
// (controls other than TAB, LF, CR; U+FFFE, U+FFFF) are dropped.
std::string Utf16ToUtf8(std::u16string_view utf16, bool xmlCharsOnly = false);

}  // namespace kavo::xml::detail
