#pragma once

#include <string>
#include <string_view>

// UTF-8 <-> UTF-16 for the boundaries where a library keeps text as UTF-8 (libxml2, PCRE2's
// messages, D-Bus, the console). The ANSI code page has its own conversions in AnsiText.h.
namespace kavo::text {

// A malformed or truncated UTF-8 sequence becomes one U+FFFD for each byte it spans.
std::u16string Utf8ToUtf16(std::string_view utf8);

// An unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view utf16);

// Appends one code point (at most U+10FFFF) as UTF-8.
void AppendUtf8(std::string& out, char32_t c);

}  // namespace kavo::text
