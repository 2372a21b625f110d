/*
 * Backs the nullable UTF-16 string and the raw memory used to pass text to callers, with the
 * conversions forwarded to the text library.
 */
#include "platform/com/Bstr.h"

#include <cstdlib>
#include <cstring>

#include "platform/text/Unicode.h"

namespace kavo::com {

const std::u16string& Bstr::Value() const {
    // The shared static gives null strings something to refer to after the call returns.
    static const std::u16string empty;
    return text_ ? *text_ : empty;
}

Bstr Bstr::FromUtf8(std::string_view utf8) {
    return Bstr(Utf8ToUtf16(utf8));
}

std::string Bstr::ToUtf8() const {
    return Utf16ToUtf8(Value());
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
    return text::Utf8ToUtf16(utf8);
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
    return text::Utf16ToUtf8(utf16);
}

void* CoTaskMemAlloc(std::size_t bytes) {
    // malloc(0) may return null, which callers would take for exhausted memory.
    return std::malloc(bytes == 0 ? 1 : bytes);
}

void CoTaskMemFree(void* p) {
    std::free(p);
}

char16_t* CoTaskMemDup(std::u16string_view text) {
    // One extra unit holds the terminator: "abc" takes (3 + 1) * 2 = 8 bytes.
    auto* p = static_cast<char16_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(char16_t)));
    if (!p) {
        return nullptr;
    }
    if (!text.empty()) {
        std::memcpy(p, text.data(), text.size() * sizeof(char16_t));
    }
    p[text.size()] = u'\0';
    return p;
}

}  // namespace kavo::com
