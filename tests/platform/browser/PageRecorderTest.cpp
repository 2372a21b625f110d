// Pages shown by the browser land in the cache store, where the update checker's browser-cache
// refresh takes them up.
#include "platform/browser/PageRecorder.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "harness/TestEnvironment.h"
#include "platform/browser/BrowserSettings.h"
#include "platform/browser/BrowserSettingsApplier.h"
#include "platform/browser/BrowserWindow.h"
#include "platform/regexp/RegExp.h"
#include "platform/registry/Registry.h"
#include "platform/text/AnsiText.h"
#include "server/engine/BrowserCacheRefresh.h"
#include "server/engine/Digest.h"
#include "tests/platform/browser/BrowserTestSupport.h"

namespace kavo::browser {
namespace {

using test::WaitUntil;

class PageRecorderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        registry::Key::Open(registry::Hive::CurrentUser, "").DeleteTree();
        registry::Key::Open(registry::Hive::LocalMachine, "").DeleteTree();
        PageRecorderOptions options;
        options.cacheDir = test::MakeTempDir("cache");
        options.pageLimit = 64 * 1024;
        recorder_ = new PageRecorder(browser_.Process(), options);
    }

    // Opens `path` in a new window and waits until the recorder has dealt with it.
    bool ShowAndRecord(const QByteArray& path, bool* stored) {
        const QUrl url = browser_.Url(path);
        bool done = false;
        auto c = QObject::connect(recorder_, &PageRecorder::recorded, recorder_,
                                  [&](const QUrl& u, bool s) {
                                      if (u == url) {
                                          done = true;
                                          *stored = s;
                                      }
                                  });
        const bool shown = browser_.OpenAndWait(url) != nullptr;
        const bool ok = shown && WaitUntil([&] { return done; });
        QObject::disconnect(c);
        return ok;
    }

    test::BrowserFixture browser_;
    PageRecorder* recorder_ = nullptr;
};

TEST_F(PageRecorderTest, AShownPageFeedsTheCheckersCacheRefresh) {
    // Shift_JIS bytes as served, with a WWWC META tag and a Last-Modified date.
    const std::string page = text::FromUtf8(
        "<html><head><META NAME=\"WWWC\" CONTENT=\"2026/12/01 09:00\"></head>"
        "<body><p>\xE6\x9B\xB4\xE6\x96\xB0\xE6\x83\x85\xE5\xA0\xB1</p></body></html>");
    browser_.Server().On("/watched.html",
                         test::ServerScript::Response(
                             200,
                             {{"Content-Type", "text/html; charset=Shift_JIS"},
                              {"Content-Length", QByteArray::number(qsizetype(page.size()))},
                              {"Last-Modified", "Sun, 06 Nov 1994 08:49:37 GMT"}},
                             QByteArray::fromStdString(page)));
    bool stored = false;
    ASSERT_TRUE(ShowAndRecord("/watched.html", &stored));
    EXPECT_TRUE(stored);

    const std::string url = browser_.Server().Url("/watched.html");
    const std::optional<inet::UrlCacheEntry> entry = recorder_->Cache().FindEntry(url);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->size, page.size());
    ASSERT_TRUE(entry->lastModified.has_value());
    EXPECT_EQ(entry->lastModified->time_since_epoch().count(), 784111777);
    EXPECT_EQ(recorder_->Cache().ReadContent(*entry), page);

    regexp::RegExp regexp;
    engine::CheckState state;
    engine::BrowserCacheRefresh(regexp, recorder_->Cache(), url + "#section", state);
    EXPECT_EQ(state.lastModified, (engine::CalendarTime{1994, 11, 6, 8, 49, 37}));
    EXPECT_EQ(state.size, static_cast<std::int32_t>(page.size()));
    EXPECT_EQ(state.digest, engine::Digest(page));
    EXPECT_EQ(state.metaText, "2026/12/0109:00");
}

TEST_F(PageRecorderTest, PagesThatMayNotBeKeptAreNotRecorded) {
    struct Case {
        QByteArray path;
        int status;
        test::HttpHeaders headers;
        QByteArray body;
    };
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
    ASSERT_TRUE(ShowAndRecord("/login", &stored));
    ASSERT_TRUE(ShowAndRecord("/members", &stored));
    EXPECT_TRUE(stored);
    // Two requests each: the engine's and the recorder's, which carries the engine's cookie.
    const auto requests = browser_.Server().RequestsFor("/members");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].Header("Cookie").value_or(""), QByteArray("session=abc"));
    EXPECT_EQ(requests[1].Header("User-Agent"), requests[0].Header("User-Agent"));

    // With cookies refused the recorder sends none either.
    ASSERT_TRUE(
        SetPrivacyTemplate(kInternetZone, PrivacyType::FirstParty, PRIVACY_TEMPLATE_NO_COOKIES));
    InstallBrowserVersion();
    new BrowserSettingsApplier(browser_.Process());
    browser_.Page("/refused", "<html><body>refused</body></html>");
    ASSERT_TRUE(ShowAndRecord("/refused", &stored));
    const auto refused = browser_.Server().RequestsFor("/refused");
    ASSERT_EQ(refused.size(), 2u);
    EXPECT_FALSE(refused[0].Header("Cookie").has_value());
    EXPECT_FALSE(refused[1].Header("Cookie").has_value());

    QSignalSpy spy(recorder_, &PageRecorder::recorded);
    recorder_->Record(QUrl(QStringLiteral("about:blank")));
    recorder_->Record(QUrl(QStringLiteral("file:///etc/hostname")));
    EXPECT_TRUE(test::StaysFalse([&] { return spy.count() > 0; }, 100));
    EXPECT_EQ(spy.count(), 0);
}

}  // namespace
}  // namespace kavo::browser
