#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "server/engine/CalendarTime.h"
#include "server/engine/CheckState.h"
#include "server/engine/OptionalPart.h"
#include "server/engine/VerdictReason.h"

namespace kavo::engine {

// The state of an item as the whole suite shows it. Values outside 0-7 can come from a data file
// and are kept as they are.
enum class ItemStatus : std::int32_t {
    Updated = 0,
    Unchecked = 1,
    NotUpdated = 2,
    Cancelled = 3,
    TimedOut = 4,
    Error = 5,
    Checking = 6,
    GettingInfo = 7,
};

// Importance of an item.
inline constexpr std::int32_t kLevelLow = 0;
inline constexpr std::int32_t kLevelMiddle = 1;
inline constexpr std::int32_t kLevelHigh = 2;

// The status text shown everywhere ("更新", "未チェック", ...), CP932; empty for an unknown value.
[[nodiscard]] std::string_view ItemStatusText(ItemStatus status);
// "低", "中", "高" in CP932; empty for another level.
[[nodiscard]] std::string_view LevelText(std::int32_t level);

// How a page is reached: the server's login and the proxy. Few items set any of it, so the
// record keeps it apart (TargetItem::access) and only when it differs from these defaults.
struct ItemAccess {
    std::string userName;  // empty: no authentication
    std::string password;
    bool useDefaultProxy = true;
    std::string proxyServer;  // the item's own proxy; empty: direct connection
    std::int32_t proxyPort = 0;
    std::string proxyUserName;
    std::string proxyPassword;

    friend bool operator==(const ItemAccess&, const ItemAccess&) = default;
};

// One watched page. Text is CP932; dates are UTC. Shared by the item list and every check or
// information fetch running on it (TargetItemRef), so an item removed from the list while it is
// being checked lives until that check lets it go.
struct TargetItem {
    std::string name;  // required
    std::string shortName;
    std::string targetUrl;  // required; the URL that is checked
    std::string openUrl;    // empty: the target URL is opened
    std::int32_t level = kLevelMiddle;
    CalendarTime lastCheck;
    std::int32_t interval = 120;  // minutes; 0: no automatic check
    ItemStatus status = ItemStatus::Unchecked;
    std::int32_t errorCount = 0;  // TimedOut / Error outcomes in a row
    CheckState checkState;
    OptionalPart<ItemAccess> access;  // read as item.access->userName, set through Edit()
    bool cacheAddress = true;         // the server address may come from the address cache
    VerdictReason reason;  // why the last check ended with `status` (not in the data file)

    // The URL to open in the browser: the open URL, or the target URL when that is empty.
    const std::string& UrlToOpen() const { return openUrl.empty() ? targetUrl : openUrl; }

    friend bool operator==(const TargetItem&, const TargetItem&) = default;
};

using TargetItemRef = std::shared_ptr<TargetItem>;

// A new record with the defaults above.
[[nodiscard]] inline TargetItemRef MakeTargetItem() {
    return std::make_shared<TargetItem>();
}

}  // namespace kavo::engine
