/*
 * Turns an item's status and level into the fixed CP932 labels shown to the user. Both functions
 * are lookups over string literals, so the returned views stay valid for the life of the program.
 */
#include "server/engine/TargetItem.h"

namespace kavo::engine {

std::string_view ItemStatusText(ItemStatus status) {
    // CP932 bytes of the texts in the comments.
    switch (status) {
        case ItemStatus::Updated:
            return "\x8d\x58\x90\x56";  // 更新
        case ItemStatus::Unchecked:
            return "\x96\xa2\x83\x60\x83\x46\x83\x62\x83\x4e";  // 未チェック
        case ItemStatus::NotUpdated:
            return "\x96\xa2\x8d\x58\x90\x56";  // 未更新
        case ItemStatus::Cancelled:
            return "\x83\x4c\x83\x83\x83\x93\x83\x5a\x83\x8b";  // キャンセル
        case ItemStatus::TimedOut:
            return "\x83\x5e\x83\x43\x83\x80\x83\x41\x83\x45\x83\x67";  // タイムアウト
        case ItemStatus::Error:
            return "\x83\x47\x83\x89\x81\x5b";  // エラー
        case ItemStatus::Checking:
            return "\x83\x60\x83\x46\x83\x62\x83\x4e\x92\x86";  // チェック中
        case ItemStatus::GettingInfo:
            return "\x8f\xee\x95\xf1\x8e\xe6\x93\xbe\x92\x86";  // 情報取得中
    }
    // A result of 9 in a data file is cast to ItemStatus unchecked by the reader, so it matches no
    // case and ends here.
    return {};
}

std::string_view LevelText(std::int32_t level) {
    switch (level) {
        case kLevelLow:
            return "\x92\xe1";  // 低
        case kLevelMiddle:
            return "\x92\x86";  // 中
        case kLevelHigh:
            return "\x8d\x82";  // 高
    }
    // The reader stores the file's level plus one: a file level of 2 becomes 3 and shows no text.
    return {};
}

}  // namespace kavo::engine
