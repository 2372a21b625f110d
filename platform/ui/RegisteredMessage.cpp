#include "platform/ui/RegisteredMessage.h"

namespace kavo::ui {

std::uint32_t RegisterWindowMessage(std::string_view name) {
    if (name.empty()) {
        return 0;
    }
    // FNV-1a over the lower-cased bytes, folded into the range.
    std::uint32_t hash = 2166136261u;
    for (char c : name) {
        const unsigned char byte =
            static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        hash = (hash ^ byte) * 16777619u;
    }
    constexpr std::uint32_t kCount = kLastRegisteredMessage - kFirstRegisteredMessage + 1;
    return kFirstRegisteredMessage + hash % kCount;
}

}  // namespace kavo::ui
