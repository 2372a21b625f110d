#pragma once

#include <cstdint>

namespace kavo::text::detail {

// CP932 mapping tables, built once from the system's iconv "CP932" converter so that every
// conversion of the suite agrees with it. When iconv has no CP932 module, only ASCII is mapped.
struct Cp932Table {
    static constexpr char16_t kNotSingle = 0xFFFF;      // lead byte or undefined byte
    static constexpr std::uint16_t kUnmapped = 0xFFFF;  // no CP932 form

    // Character of a single byte.
    char16_t single[256];
    // [lead index][trail]: character of a pair, 0 when undefined.
    char16_t pairs[60][256];
    // CP932 form of a BMP character: below 0x100 one byte, else lead << 8 | trail.
    std::uint16_t fromWide[0x10000];
    // UTF-8 forms of the characters of `single` and `pairs`, for the fast path to UTF-8: the
    // bytes in the low three bytes (first byte lowest), their count in the top byte; 0 when
    // undefined.
    std::uint32_t utf8Single[256];
    std::uint32_t utf8Pairs[60][256];
};

// The tables (built on first use; thread-safe).
const Cp932Table& Cp932();

// Index of a CP932 lead byte in Cp932Table::pairs: 0x81-0x9F give 0-30, 0xE0-0xFC give 31-59.
constexpr int LeadIndex(unsigned char lead) {
    return lead < 0xE0 ? lead - 0x81 : lead - 0xE0 + 31;
}

}  // namespace kavo::text::detail
