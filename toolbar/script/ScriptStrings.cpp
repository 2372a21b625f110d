#include "toolbar/script/ScriptStrings.h"

#include <algorithm>

#include "common/JapaneseConverter.h"
#include "platform/text/AnsiText.h"

namespace kavo::tovel {
namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

}  // namespace

std::string EscapeEveryByte(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 3);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out += '%';
        out += kDigits[b >> 4];
        out += kDigits[b & 0xF];
    }
    return out;
}

std::string PercentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = HexValue(text[i + 1]);
            const int low = HexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

std::string EncodeScriptString(std::string_view cp932, bool utf) {
    return EscapeEveryByte(utf ? common::ToUtf8(cp932) : std::string(cp932));
}

std::string EncodeScriptString2(std::string_view cp932, std::int32_t code) {
    switch (code) {
        case 1:
            return EscapeEveryByte(common::ToUtf8(cp932));
        case 2:
            return EscapeEveryByte(common::ConvertJapanese(cp932, common::JapaneseOutput::EucJp));
        case 3:
            return EscapeEveryByte(
                common::ConvertJapanese(cp932, common::JapaneseOutput::Iso2022Jp));
        default:
            return EscapeEveryByte(cp932);
    }
}

std::string DecodeScriptString(std::string_view text, bool utf) {
    const std::string decoded = PercentDecode(text);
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

namespace kavo::tovel {

std::string CutAnsi(std::string text, std::size_t maxBytes) {
    std::size_t end = 0;
    while (end < text.size()) {
        const std::size_t next = end + text::CharLength(text, end);
        if (next > maxBytes) {
            break;
        }
        end = next;
    }
    text.resize(end);
    return text;
}

}  // namespace kavo::tovel
