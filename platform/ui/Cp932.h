#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kavo::ui::detail {

// CP932 <-> UTF-8 for the few places this library meets the desktop (widget texts, file names,
// the login name). nullopt when the text is not valid in the source encoding or has no form in
// the target one.
std::optional<std::string> Cp932ToUtf8(std::string_view text);
std::optional<std::string> Utf8ToCp932(std::string_view text);

}  // namespace kavo::ui::detail
