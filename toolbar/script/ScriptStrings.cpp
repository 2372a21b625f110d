#include "toolbar/script/ScriptStrings.h"

#include <algorithm>

#include "common/JapaneseConverter.h"
#include "platform/text/AnsiText.h"
#include "platform/text/PercentEscape.h"

namespace kavo::tovel {
std::string EncodeScriptString(std::string_view cp932, bool utf) {
    return text::EscapeEveryByte(utf ? common::ToUtf8(cp932) : std::string(cp932));
}

std::string EncodeScriptString2(std::string_view cp932, std::int32_t code) {
    switch (code) {
        case 1:
            return text::EscapeEveryByte(common::ToUtf8(cp932));
        case 2:
            return text::EscapeEveryByte(
                common::ConvertJapanese(cp932, common::JapaneseOutput::EucJp));
        case 3:
            return text::EscapeEveryByte(
                common::ConvertJapanese(cp932, common::JapaneseOutput::Iso2022Jp));
        default:
            return text::EscapeEveryByte(cp932);
    }
}

std::string DecodeScriptString(std::string_view text, bool utf) {
    const std::string decoded = text::UnescapePercent(text);
    std::string cp932;
    // UTF-8 text (bytes above 0x7F, no escape sequences) goes straight to CP932: read as
    // Japanese first, a character whose last byte has no partner would lose that byte.
    const bool high = std::any_of(decoded.begin(), decoded.end(),
                                  [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    if (utf && high && decoded.find('\x1b') == std::string::npos &&
        text::TryFromUtf8(decoded, cp932)) {
        return cp932;
    }
    const std::string bytes = common::ConvertJapanese(decoded, common::JapaneseOutput::ShiftJis);
    return utf ? common::FromUtf8(bytes) : bytes;
}

}  // namespace kavo::tovel

#include "platform/text/MbcsString.h"

namespace kavo::tovel {}  // namespace kavo::tovel
