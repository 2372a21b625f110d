#include "platform/xml/Utf16.h"

#include <algorithm>

#include "platform/text/Unicode.h"

namespace kavo::xml::detail {

namespace {

// Characters outside the BMP are always allowed; what XML 1.0 excludes are single code units.
bool IsXmlUnit(char16_t c) {
    if (c < 0x20) {
        return c == 0x09 || c == 0x0A || c == 0x0D;
    }
    return c != 0xFFFE && c != 0xFFFF;
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view utf8) {
    return text::Utf8ToUtf16(utf8);
}

std::string Utf16ToUtf8(std::u16string_view utf16, bool xmlCharsOnly) {
    if (!xmlCharsOnly || std::all_of(utf16.begin(), utf16.end(), IsXmlUnit)) {
        return text::Utf16ToUtf8(utf16);
    }
    std::u16string kept;
    kept.reserve(utf16.size());
    std::copy_if(utf16.begin(), utf16.end(), std::back_inserter(kept), IsXmlUnit);
    return text::Utf16ToUtf8(kept);
}

}  // namespace kavo::xml::detail
