// Pages shown by the browser land in the cache store, unless they may not be kept.
#include "platform/browser/PageRecorder.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "platform/browser/BrowserSettings.h"
#include "platform/browser/BrowserSettingsApplier.h"
#include "platform/browser/BrowserWindow.h"
#include "platform/registry/Registry.h"
#include "tests/platform/browser/PageRecorderFixture.h"

namespace kavo::browser {
namespace {

// Checks which shown pages a PageRecorder keeps and what it sends to fetch them. The fixture's
// helpers open a page and wait for the recorded signal with its address, which also comes, with
// false, for a page that was turned down. The tests then look into the recorder's cache or the
// requests the test server has seen.
TEST_F(PageRecorderTest, AShownPageIsStoredWithItsDateAndBytes) {
    std::string page;
    const std::string url = ShowWatchedPage(&page);
    ASSERT_FALSE(url.empty()) << "the watched page was not shown and stored";
    const std::optional<inet::UrlCacheEntry> entry = recorder_->Cache().FindEntry(url);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->size, page.size());
    ASSERT_TRUE(entry->lastModified.has_value());
    // The fixture's Last-Modified, Sun, 06 Nov 1994 08:49:37 GMT, as seconds since 1970.
    EXPECT_EQ(entry->lastModified->time_since_epoch().count(), 784111777);
    // The content must be the served Shift_JIS bytes, not converted to another encoding.
    EXPECT_EQ(recorder_->Cache().ReadContent(*entry), page);
}

TEST_F(PageRecorderTest, PagesThatMayNotBeKeptAreNotRecorded) {
    struct Case {
        QByteArray path;
        int status;
        test::HttpHeaders headers;
        QByteArray body;
    };
    // The fixture's limit is 64 * 1024 = 65536 bytes; this body has 71680 and 7 more for its tags.
    const QByteArray big(70 * 1024, 'x');
    const Case cases[] = {
        {"/private", 200, {{"Cache-Control", "private, no-store"}}, "<p>secret</p>"},
        {"/big", 200, {}, "<p>" + big + "</p>"},
        {"/missing", 404, {}, "<p>not here</p>"},
    };
    for (const Case& c : cases) {
        test::HttpHeaders headers = {{"Content-Type", "text/html"},
                                     {"Content-Length", QByteArray::number(c.body.size())}};
        headers.insert(headers.end(), c.headers.begin(), c.headers.end());
        browser_.Server().On(c.path, test::ServerScript::Response(c.status, headers, c.body));
        // Starts as true, so the check below passes only if the recorder itself reported false.
        bool stored = true;
        ASSERT_TRUE(ShowAndRecord(c.path, &stored)) << c.path.constData();
        EXPECT_FALSE(stored) << c.path.constData();
        EXPECT_FALSE(recorder_->Cache().FindEntry(browser_.Server().Url(c.path.toStdString())))
            << c.path.constData();
    }
}

TEST_F(PageRecorderTest, OnlyWebPagesAreRecordedAndWithTheEnginesCookies) {
    browser_.Page("/login", "<html><body>in</body></html>",
                  {{"Set-Cookie", "session=abc; Path=/"}});
    browser_.Page("/members", "<html><body>members</body></html>");
    bool stored = false;
    // Shown first, so that the engine holds the cookie before it asks for /members.
    ASSERT_TRUE(ShowAndRecord("/login", &stored));
    ASSERT_TRUE(ShowAndRecord("/members", &stored));
    EXPECT_TRUE(stored);
    // Two requests each: the engine's and the recorder's, which carries the engine's cookie.
    const auto requests = browser_.Server().RequestsFor("/members");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].Header("Cookie").value_or(""), QByteArray("session=abc"));
    // The server must not be able to tell the recorder's request from the engine's by its browser
    // name.
    EXPECT_EQ(requests[1].Header("User-Agent"), requests[0].Header("User-Agent"));

    // With cookies refused the recorder sends none either.
    ASSERT_TRUE(
        SetPrivacyTemplate(kInternetZone, PrivacyType::FirstParty, PRIVACY_TEMPLATE_NO_COOKIES));
    // The privacy setting is already written when the applier is made. The earlier cookie has the
    // path / and would otherwise go to /refused as well.
    InstallBrowserVersion();
    new BrowserSettingsApplier(browser_.Process());
    browser_.Page("/refused", "<html><body>refused</body></html>");
    ASSERT_TRUE(ShowAndRecord("/refused", &stored));
    const auto refused = browser_.Server().RequestsFor("/refused");
    ASSERT_EQ(refused.size(), 2u);
    EXPECT_FALSE(refused[0].Header("Cookie").has_value());
    EXPECT_FALSE(refused[1].Header("Cookie").has_value());

    // Made after the pages above are done, so it counts only the two calls below.
    QSignalSpy spy(recorder_, &PageRecorder::recorded);
    recorder_->Record(QUrl(QStringLiteral("about:blank")));
    recorder_->Record(QUrl(QStringLiteral("file:///etc/hostname")));
    // These addresses give no signal at all, unlike a web page that is turned down, which is
    // reported with false.
    EXPECT_TRUE(test::StaysFalse([&] { return spy.count() > 0; }, 100));
    EXPECT_EQ(spy.count(), 0);
}

}  // namespace
}  // namespace kavo::browser
