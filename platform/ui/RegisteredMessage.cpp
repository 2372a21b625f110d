/*
 * Maps a name to a message number by hashing alone, with no shared table, so different names can
 * receive the same number.
 */
#include "platform/ui/RegisteredMessage.h"

#include "platform/text/AsciiText.h"

namespace kavo::ui {

std::uint32_t RegisterWindowMessage(std::string_view name) {
    if (name.empty()) {
        return 0;
    }
    // FNV-1a over the lower-cased bytes, folded into the range.
    std::uint32_t hash = 2166136261u;
    for (char c : name) {
        const auto byte = static_cast<unsigned char>(text::ToLowerAscii(c));
        hash = (hash ^ byte) * 16777619u;
    }
    // 0x4000 numbers; the remainder is at most 0x3FFF, which keeps the result within 0xFFFF.
    constexpr std::uint32_t kCount = kLastRegisteredMessage - kFirstRegisteredMessage + 1;
    return kFirstRegisteredMessage + hash % kCount;
}

}  // namespace kavo::ui
