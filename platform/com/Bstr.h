#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kavo::com {

// An automation string: UTF-16 text that may also be null. Null and empty are different values
// (a property may answer "no string" apart from ""); Value() reads both as "".
class Bstr {
  public:
    Bstr() = default;  // null
    Bstr(std::u16string text) : text_(std::move(text)) {}
    Bstr(std::u16string_view text) : text_(std::u16string(text)) {}
    // A null pointer gives the null string.
    Bstr(const char16_t* text) {
        if (text) {
            text_.emplace(text);
        }
    }
    Bstr(std::nullptr_t) {}

    static Bstr Null() { return Bstr(); }
    // ASCII/UTF-8 text, for identifiers, paths and tests; CP932 text goes through kavo::text.
    static Bstr FromUtf8(std::string_view utf8);

    bool IsNull() const { return !text_.has_value(); }
    // Null and "" both count as empty, as automation length checks do.
    bool IsEmpty() const { return !text_ || text_->empty(); }
    std::size_t Length() const { return text_ ? text_->size() : 0; }
    const std::u16string& Value() const;
    // Never null: "" for the null string.
    const char16_t* c_str() const { return Value().c_str(); }
    std::string ToUtf8() const;

    friend bool operator==(const Bstr&, const Bstr&) = default;

  private:
    std::optional<std::u16string> text_;
};

// Plain UTF-8 <-> UTF-16 conversion; invalid input becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

// Memory for strings handed out through raw out parameters (IEnumString::Next): the receiver frees
// it with CoTaskMemFree.
void* CoTaskMemAlloc(std::size_t bytes);
void CoTaskMemFree(void* p);
// A CoTaskMemAlloc'ed, null-terminated copy of text; null when memory runs out.
char16_t* CoTaskMemDup(std::u16string_view text);

}  // namespace kavo::com
