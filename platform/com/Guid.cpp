/*
 * Converts GUIDs to and from braced text and makes random ones. The UTF-16 overloads go through
 * the narrow ones, so both widths share one format. Parsing checks length and braces here and
 * leaves the rest to ParseBareGuid.
 */
#include "platform/com/Guid.h"

#include <cstdio>
#include <random>

namespace kavo::com {

std::string GuidToString(const GUID& g) {
    // Room for 38 characters and the terminating null.
    char text[39];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.data1,
                  g.data2, g.data3, g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4],
                  g.data4[5], g.data4[6], g.data4[7]);
    return text;
}

std::u16string GuidToU16String(const GUID& guid) {
    const std::string text = GuidToString(guid);
    return std::u16string(text.begin(), text.end());
}

std::optional<GUID> GuidFromString(std::string_view text) {
    if (text.size() != 38 || text.front() != '{' || text.back() != '}') {
        return std::nullopt;
    }
    return detail::ParseBareGuid(text.substr(1, 36));
}

std::optional<GUID> GuidFromString(std::u16string_view text) {
    std::string narrow;
    narrow.reserve(text.size());
    for (char16_t c : text) {
        // Checked before the cast, which would cut U+0141 down to 'A' and let it pass as a digit.
        if (c > 0x7F) {
            return std::nullopt;
        }
        narrow.push_back(static_cast<char>(c));
    }
    return GuidFromString(std::string_view(narrow));
}

GUID NewGuid() {
    static thread_local std::mt19937_64 engine{std::random_device{}()};
    const std::uint64_t a = engine();
    const std::uint64_t b = engine();
    GUID g;
    g.data1 = static_cast<std::uint32_t>(a >> 32);
    g.data2 = static_cast<std::uint16_t>(a >> 16);
    // Keeps 12 random bits under the version digit, so 0xABC becomes 0x4ABC.
    g.data3 = static_cast<std::uint16_t>((a & 0x0FFF) | 0x4000);
    for (int i = 0; i < 8; ++i) {
        g.data4[i] = static_cast<std::uint8_t>(b >> (8 * (7 - i)));
    }
    // The top two bits become binary 10, the variant: 0xFF turns into 0xBF.
    g.data4[0] = static_cast<std::uint8_t>((g.data4[0] & 0x3F) | 0x80);
    return g;
}

}  // namespace kavo::com
