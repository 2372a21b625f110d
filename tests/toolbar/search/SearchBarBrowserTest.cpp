// The search bar on a real browser window: a search is a request the page server on 127.0.0.1
// receives, GET with the words in its query string, POST with the form body, or in a new window.
#include <gtest/gtest.h>

#include <memory>

#include "harness/TestEnvironment.h"
#include "platform/browser/BrowserObjects.h"
#include "platform/browser/BrowserWindow.h"
#include "platform/browser/WebBrowser.h"
#include "platform/browser/Window.h"
#include "platform/text/AnsiText.h"
#include "platform/ui/MessageBoxRecorder.h"
#include "tests/platform/browser/BrowserTestSupport.h"
#include "tests/toolbar/search/SearchFixtures.h"
#include "toolbar/search/SearchBar.h"

namespace kavo::search {
namespace {

using kavo::test::WaitUntil;
using test::A;
using test::Item;
using test::ListFile;

// Drives a CSearchBar against one browser window and judges it by the requests the fixture's page
// server has recorded. SetUp opens the start page first, because the bar is handed that window's
// browser object. The tests call Search and then poll with RequestTo, since the navigation
// finishes later, and they compare targets after percent-decoding. Location reads the window's
// address back, which tells a search in this window from one that opened another.
class SearchBarBrowserTest : public ::testing::Test {
  protected:
    void SetUp() override {
        browser::InstallBrowserObjects(f_.Process());
        f_.Page("/start", "<html><body>start</body></html>");
        window_ = f_.OpenAndWait(f_.Url("/start"));
        // A fatal failure here skips the test body, but TearDown still runs, then with an empty
        // bar_.
        ASSERT_NE(window_, nullptr);
        const std::string base = f_.Server().Url("/");
        engineFile_ = kavo::test::MakeTempDir("engines") / "SearchEngine.xml";
        kavo::test::WriteFile(
            engineFile_, ListFile(Item("UTF8", base + "search",
                                       "<arg>q=#WORD#</arg><code>UTF8</code><key>u</key>") +
                                  Item("EUC", base + "euc",
                                       "<arg>k=#WORD#&amp;n=1</arg><code>EUC</code><key>e</key>") +
                                  Item("POST", base + "post",
                                       "<arg>q=#WORD#</arg><method>post</method><key>p</key>")));
        SearchBarOptions options;
        options.engineFile = engineFile_;
        options.messages = &boxes_;
        bar_ = std::make_unique<CSearchBar>(nullptr, std::move(options));
        bar_->SetBrowser(browser::WebBrowser::Of(window_).Get());
    }
    // The bar goes while the window and the message recorder it was given still exist.
    void TearDown() override { bar_.reset(); }

    // The first request whose target starts with `prefix`, waited for. Targets are compared as
    // the bytes they stand for: the engine sends an escaped letter or digit as the letter itself.
    std::optional<kavo::test::RecordedRequest> RequestTo(const QByteArray& prefix) {
        std::optional<kavo::test::RecordedRequest> found;
        const bool came = WaitUntil([&] {
            for (const auto& request : f_.Server().Requests()) {
                // The earliest match wins and nothing here clears the list, so a test that
                // searched one path twice would get the first request both times.
                if (Bytes(request.target).startsWith(Bytes(prefix))) {
                    found = request;
                    return true;
                }
            }
            return false;
        });
        return came ? found : std::nullopt;
    }

    static QByteArray Bytes(const QByteArray& target) {
        return QByteArray::fromPercentEncoding(target);
    }

    std::string Location() const {
        com::Bstr url;
        // EXPECT, because ASSERT cannot be used in a function that returns a value.
        EXPECT_EQ(browser::WebBrowser::Of(window_)->get_LocationURL(&url), com::S_OK);
        return url.ToUtf8();
    }

    kavo::test::BrowserFixture f_;
    browser::BrowserWindow* window_ = nullptr;
    std::filesystem::path engineFile_;
    ui::MessageBoxRecorder boxes_;
    std::unique_ptr<CSearchBar> bar_;
};

TEST_F(SearchBarBrowserTest, GetSearchesOpenTheQueryAddressInThisWindow) {
    const QByteArray utf8 = "/search?q=%E6%A4%9C%E7%B4%A2%20%61";
    // No shortcut key leads the text, so the first engine in the file, UTF8, takes all of it.
    bar_->Search(A("検索 a"), false);
    const auto request = RequestTo("/search");
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->method, "GET");
    EXPECT_EQ(Bytes(request->target), Bytes(utf8)) << request->target.toStdString();
    // The server can record the request before the window reports its new address, so the address
    // is polled too.
    ASSERT_TRUE(WaitUntil(
        [&] { return Bytes(QByteArray::fromStdString(Location())).endsWith(Bytes(utf8)); }));

    // "e " picks the EUC engine and is not searched for: 日本 becomes C6 FC CB DC, and the &amp; of
    // the file arrives as a plain &.
    bar_->Search(A("e 日本"), false);
    const auto euc = RequestTo("/euc");
    ASSERT_TRUE(euc.has_value());
    EXPECT_EQ(Bytes(euc->target), Bytes("/euc?k=%C6%FC%CB%DC&n=1"));
    EXPECT_EQ(boxes_.count(), 0u);
}

TEST_F(SearchBarBrowserTest, PostSearchesSendTheFormBody) {
    f_.Page("/post", "<html><body>posted</body></html>");
    bar_->Search(A("p 検索"), false);
    const auto request = RequestTo("/post");
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->method, "POST");
    EXPECT_EQ(request->Header("Content-Type").value_or(""), "application/x-www-form-urlencoded");
    // The body is the arg with the words and the zero byte behind it.
    EXPECT_EQ(request->Header("Content-Length").value_or(""), "15");
}

TEST_F(SearchBarBrowserTest, ANewWindowSearchOpensAnotherWindow) {
    const auto windows = [] { return browser::TopLevelWindows(QStringLiteral("IEFrame")).size(); };
    // Counted beforehand because the start window is already open; only the difference matters.
    const std::size_t before = windows();
    bar_->Search("new", true);
    ASSERT_TRUE(RequestTo("/search?q=%6E%65%77").has_value());
    ASSERT_TRUE(WaitUntil([&] { return windows() == before + 1; }));
    // The first window must still show the start page.
    EXPECT_TRUE(Location().ends_with("/start")) << Location();
}

}  // namespace
}  // namespace kavo::search
