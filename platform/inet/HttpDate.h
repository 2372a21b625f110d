#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace kavo::inet {

// RFC 1123 form, always GMT: "Sun, 06 Nov 1994 08:49:37 GMT".
[[nodiscard]] std::string FormatHttpDate(std::chrono::sys_seconds time);

// Reads the three forms HTTP allows: RFC 1123 ("Sun, 06 Nov 1994 08:49:37 GMT"), RFC 850
// ("Sunday, 06-Nov-94 08:49:37 GMT"; two-digit years 70-99 are 19xx, 00-69 are 20xx) and
// asctime ("Sun Nov  6 08:49:37 1994"); the RFC 850 layout is also taken after a short day name
// and with four digits of year. Names compare without regard to case, the weekday is
// not checked against the date, surrounding blanks are ignored. Anything else, or an impossible
// date (30 February, hour 24), gives nullopt.
[[nodiscard]] std::optional<std::chrono::sys_seconds> ParseHttpDate(std::string_view text);

}  // namespace kavo::inet
