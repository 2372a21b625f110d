#pragma once

// The toolbar's escaping of addresses and script strings: every byte as "%" and two upper-case
// hexadecimal digits; unescaping takes either case and leaves a "%" without two digits as it is.

#include <string>
#include <string_view>

namespace kavo::text {

// Every byte, letters and digits included, as "%XX".
std::string EscapeEveryByte(std::string_view bytes);
// "%" and two hexadecimal digits (either case) become that byte; anything else stays.
std::string UnescapePercent(std::string_view text);

}  // namespace kavo::text
