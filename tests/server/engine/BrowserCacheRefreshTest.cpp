/*
 * Puts pages into a URL cache in a temporary directory and checks what BrowserCacheRefresh copies
 * from there into a CheckState: the modification date, size, digest and meta text. The state is
 * both input and output, since its filter settings steer the result and fields the cache has no
 * value for keep their old content.
 */
#include "server/engine/BrowserCacheRefresh.h"

#include <gtest/gtest.h>

#include "common/JapaneseConverter.h"
#include "harness/TestEnvironment.h"
#include "platform/inet/UrlCache.h"
#include "platform/regexp/RegExp.h"
#include "platform/text/AnsiText.h"

namespace kavo::engine {
namespace {

using std::chrono::sys_seconds;

// Sun, 06 Nov 1994 08:49:37 GMT
constexpr sys_seconds kModified{std::chrono::seconds(784111777)};
const CalendarTime kModifiedTime{1994, 11, 6, 8, 49, 37};

class BrowserCacheRefreshTest : public ::testing::Test {
  protected:
    regexp::RegExp regexp_;
    inet::UrlCache cache_{test::MakeTempDir("cache")};
};

TEST_F(BrowserCacheRefreshTest, TakesWhatTheUserSaw) {
    const std::string sjis = text::FromUtf8(
        "<html><META NAME=\"WWWC\" CONTENT=\"2004/01/01 10:00\"><p>更新情報</p></html>");
    // The page is stored in another encoding than the one the digest is taken of, so a refresh
    // that skipped the conversion would give a different digest.
    const std::string euc = common::ConvertJapanese(sjis, common::JapaneseOutput::EucJp);
    ASSERT_TRUE(cache_.PutEntry("http://example.jp/page.html", euc, kModified));

    CheckState state;
    // The entry was stored without "#top", so it is found only if the fragment is left out of the
    // lookup.
    BrowserCacheRefresh(regexp_, cache_, "http://example.jp/page.html#top", state);
    EXPECT_EQ(state.lastModified, kModifiedTime);
    EXPECT_EQ(state.size, static_cast<std::int32_t>(euc.size()));  // as stored, unfiltered
    EXPECT_EQ(state.digest, Digest(sjis));                         // of the converted page
    // The blank between date and time in the CONTENT value is dropped.
    EXPECT_EQ(state.metaText, "2004/01/0110:00");

    // With a filter the size is the filtered page's.
    CheckState filtered;
    filtered.filterFlags = 17 | kFilterGlobal;
    filtered.filterPattern = "<.+?>";
    filtered.size = 7;
    BrowserCacheRefresh(regexp_, cache_, "http://example.jp/page.html", filtered);
    // The pattern removes each tag, the META tag included, and leaves the bare text between them.
    const std::string stripped = text::FromUtf8("更新情報");
    EXPECT_EQ(filtered.size, static_cast<std::int32_t>(stripped.size()));
    EXPECT_EQ(filtered.digest, Digest(stripped));
}

TEST_F(BrowserCacheRefreshTest, MissingOrEmptyEntriesChangeLittle) {
    CheckState before;
    before.lastModified = CalendarTime{2000, 1, 1, 0, 0, 0};
    before.size = 42;
    before.digest = Digest("old");
    before.metaText = "old";

    CheckState missing = before;
    BrowserCacheRefresh(regexp_, cache_, "http://example.jp/none.html", missing);
    EXPECT_EQ(missing, before);

    // An empty entry gives its date and nothing else.
    ASSERT_TRUE(cache_.PutEntry("http://example.jp/empty.html", "", kModified));
    CheckState empty = before;
    BrowserCacheRefresh(regexp_, cache_, "http://example.jp/empty.html", empty);
    // Built from the old state with one field changed, so the comparison also proves that size,
    // digest and meta text stayed.
    CheckState expected = before;
    expected.lastModified = kModifiedTime;
    EXPECT_EQ(empty, expected);

    // No Last-Modified in the cache: the stored date stays.
    ASSERT_TRUE(cache_.PutEntry("http://example.jp/nodate.html", "abc"));
    CheckState nodate = before;
    BrowserCacheRefresh(regexp_, cache_, "http://example.jp/nodate.html", nodate);
    EXPECT_EQ(nodate.lastModified, before.lastModified);
    EXPECT_EQ(nodate.size, 3);
    EXPECT_EQ(nodate.digest, Digest("abc"));
    // The page has no such META tag, so the old text stays even though size and digest are
    // replaced.
    EXPECT_EQ(nodate.metaText, "old");
}

}  // namespace
}  // namespace kavo::engine
