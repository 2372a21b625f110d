#pragma once

#include <string>
#include <vector>

#include "server/engine/TargetItem.h"

namespace kavo::engine {

// What a notification about pages found updated says (UTF-8).
struct UpdateNotice {
    std::string summary;  // "ページが更新されました (N件)"
    std::string body;     // the names, one a line, at most five, then "ほかN件"
};

inline constexpr std::size_t kNoticeNames = 5;

[[nodiscard]] UpdateNotice ComposeUpdateNotice(const std::vector<TargetItemRef>& updated);

}  // namespace kavo::engine
