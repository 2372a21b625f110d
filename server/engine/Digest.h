#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kavo::engine {

// An MD5 digest in the word form the engine stores and compares: word i is built from digest
// bytes 4i..4i+3, least significant byte first. All words 0 means "no digest held".
struct Md5Digest {
    std::array<std::uint32_t, 4> words{};

    [[nodiscard]] bool IsEmpty() const { return words == std::array<std::uint32_t, 4>{}; }
    friend bool operator==(const Md5Digest&, const Md5Digest&) = default;
};

// MD5 (RFC 1321) of exactly `length` bytes.
[[nodiscard]] Md5Digest Digest(const void* bytes, std::size_t length);
[[nodiscard]] inline Md5Digest Digest(std::string_view bytes) {
    return Digest(bytes.data(), bytes.size());
}

// The digest text of the data file: the four words in order, 8 upper-case hex digits each
// (32 characters). For "abc" this is 98500190B04FD23C7D3F96D6727FE128.
[[nodiscard]] std::string DigestText(const Md5Digest& digest);

// Reads a digest text: exactly 32 hexadecimal digits of either case; anything else gives the
// empty (all-zero) digest.
[[nodiscard]] Md5Digest DigestFromText(std::string_view text);

// RFC 4648 Base64, standard alphabet, "=" padding, no line breaks.
[[nodiscard]] std::string Base64Encode(const void* bytes, std::size_t length);
[[nodiscard]] inline std::string Base64Encode(std::string_view bytes) {
    return Base64Encode(bytes.data(), bytes.size());
}

// Page text in any Japanese encoding converted to Shift_JIS with fresh input recognition. The
// text ends at its first NUL byte, as page text handed over as a C string does.
[[nodiscard]] std::string ToShiftJis(std::string_view text);
// The same into `out` (which must not hold `text`), reusing the room `out` already has.
void ToShiftJis(std::string_view text, std::string& out);
// Digest(ToShiftJis(text)), taken while the text is converted, without holding the converted
// text: one pass over the page.
[[nodiscard]] Md5Digest ShiftJisDigest(std::string_view text);

}  // namespace kavo::engine
