// Pages shown by the real browser land in the cache store, where the update checker's
// browser-cache refresh takes them up (the store's side: tests/platform/browser).
#include <gtest/gtest.h>

#include "platform/regexp/RegExp.h"
#include "server/engine/BrowserCacheRefresh.h"
#include "server/engine/Digest.h"
#include "tests/platform/browser/PageRecorderFixture.h"

namespace kavo::browser {
namespace {

TEST_F(PageRecorderTest, AShownPageFeedsTheCheckersCacheRefresh) {
    std::string page;
    const std::string url = ShowWatchedPage(&page);
    ASSERT_FALSE(url.empty()) << "the watched page was not shown and stored";
    regexp::RegExp regexp;
    engine::CheckState state;
    engine::BrowserCacheRefresh(regexp, recorder_->Cache(), url + "#section", state);
    EXPECT_EQ(state.lastModified, (engine::CalendarTime{1994, 11, 6, 8, 49, 37}));
    EXPECT_EQ(state.size, static_cast<std::int32_t>(page.size()));
    EXPECT_EQ(state.digest, engine::Digest(page));
    EXPECT_EQ(state.metaText, "2026/12/0109:00");
}

}  // namespace
}  // namespace kavo::browser
