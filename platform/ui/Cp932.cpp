/*
 * Wraps the AnsiText.h conversions, which return a bool and fill an output string, as optionals;
 * after a failure the partly filled string is dropped.
 */
#include "platform/ui/Cp932.h"

#include "platform/text/AnsiText.h"

namespace kavo::ui::detail {

std::optional<std::string> Cp932ToUtf8(std::string_view text) {
    std::string utf8;
    if (!text::TryToUtf8(text, utf8)) {
        return std::nullopt;
    }
    return utf8;
}

std::optional<std::string> Utf8ToCp932(std::string_view text) {
    std::string cp932;
    if (!text::TryFromUtf8(text, cp932)) {
        return std::nullopt;
    }
    return cp932;
}

}  // namespace kavo::ui::detail
