// Text typed into a real browser window's address bar goes to our search hook: the page server
// on 127.0.0.1 sees the search request in each code (POST engines as GET), an item name opens
// its page, and a list that yields nothing usable gives the built-in default.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

#include "harness/TestEnvironment.h"
#include "platform/browser/BrowserObjects.h"
#include "platform/browser/BrowserWindow.h"
#include "platform/browser/WebBrowser.h"
#include "platform/com/Activation.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/IgnoreFailure.h"
#include "tests/platform/browser/BrowserTestSupport.h"
#include "tests/support/InProcessChecker.h"
#include "tests/toolbar/band/ToolBarUserFolder.h"
#include "tests/toolbar/search/SearchFixtures.h"
#include "toolbar/band/TovelClasses.h"
#include "toolbar/search/KavoSearchHook.h"
#include "toolbar/search/SearchHookSwitch.h"

namespace kavo::search {
namespace {

using kavo::test::WaitUntil;
using test::Item;
using test::ListFile;

// Fixture that ties the engine list, the checker, the page server and the registered hook class to
// one open window. SetUp puts all of them in place before the window opens, and each case then
// only types and watches the server.
class AddressBarSearchBrowserTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string base = f_.Server().Url("/");
        // The https engine stands first on purpose: a search without a key must pass over it and
        // land on the SJIS item, the first one with an http address. That item and POST name no
        // code, and both are expected to send Shift_JIS. The base address ends in a slash, so base
        // + "utf8" is requested as /utf8.
        kavo::test::WriteFile(
            folder_.Folder().Folder() / "SearchEngine.xml",
            ListFile(
                Item("https", "https://secure.example/", "<arg>q=#WORD#</arg>") +
                Item("SJIS", base + "sjis", "<arg>q=#WORD#&amp;x=1</arg><key>s</key>") +
                Item("UTF8", base + "utf8", "<arg>q=#WORD#</arg><code>UTF8</code><key>u</key>") +
                Item("EUC", base + "euc", "<arg>q=#WORD#</arg><code>EUC</code><key>e</key>") +
                Item("JIS", base + "jis", "<arg>q=#WORD#</arg><code>JIS</code><key>j</key>") +
                Item("POST", base + "post",
                     "<arg>q=#WORD#</arg><method>POST</method><key>p</key>")));
        // This item has no key and is no search engine. Typing its whole name must open /watched
        // instead of starting a search.
        checker_.AddItem(text::FromUtf8("監視ページ"), engine::ItemStatus::NotUpdated,
                         engine::kLevelMiddle, base + "watched");
        f_.Page("/start", "<html><body>start</body></html>");
        f_.Page("/watched", "<html><body>watched</body></html>");

        // The hook as the browser finds it: a class of this process, listed by the switch.
        factory_ = com::MakeComObject<com::ClassFactory>(module_, &KavoSearchHook::Create);
        // The cookie is kept in a member because TearDown needs it to take the registration back,
        // and the factory is kept beside it for as long as the class is registered.
        ASSERT_EQ(com::CoRegisterClassObject(tovel::CLSID_KavoSearchHook, factory_.Get(),
                                             com::CLSCTX_INPROC_SERVER, com::REGCLS_MULTIPLEUSE,
                                             &cookie_),
                  com::S_OK);
        ASSERT_TRUE(SwitchSearchHookOn());
        browser::InstallBrowserObjects(f_.Process());
        window_ = f_.OpenAndWait(f_.Url("/start"));
        ASSERT_NE(window_, nullptr);
    }
    // A class registration belongs to the process and not to the fixture, so it has to be revoked
    // here. gtest also calls this after a failed SetUp, when the cookie may still be 0, and the
    // result is therefore ignored.
    void TearDown() override { IgnoreFailure(com::CoRevokeClassObject(cookie_), "on the way out"); }

    // Types `utf8` into the address bar and presses Enter; the target of the request that
    // reaches `path`, as the bytes it stands for.
    QByteArray TypeAndWait(const std::string& utf8, const QByteArray& path) {
        // Only requests from this index on count. With three requests already served the search
        // starts at index 3, so a request of an earlier case cannot satisfy this one.
        const std::size_t seen = f_.Server().Requests().size();
        QLineEdit* address = window_->AddressBar();
        address->setFocus();
        address->setText(QString::fromStdString(utf8));
        QTest::keyClick(address, Qt::Key_Return);
        QByteArray target;
        const bool came = WaitUntil([&] {
            const auto& requests = f_.Server().Requests();
            for (std::size_t i = seen; i < requests.size(); ++i) {
                const auto& request = requests[i];
                // A prefix is enough, since the query follows the path in the same target.
                if (request.target.startsWith(path)) {
                    // The lambda is polled, but it returns right after the first match, so the
                    // method is checked once for each typed text.
                    EXPECT_EQ(request.method, "GET");
                    // Turns %8C%9F into the two bytes 8C 9F. A plus sign is left as it is, so the
                    // space in "検索 a" must have been sent as %20 to match.
                    target = QByteArray::fromPercentEncoding(request.target);
                    return true;
                }
            }
            return false;
        });
        // After a timeout the target is still empty, so the caller's comparison fails as well and
        // names the case.
        EXPECT_TRUE(came) << "no request to " << path.toStdString();
        return target;
    }

    // The order matters: checker_ takes its folder from folder_, so folder_ must be built before
    // it and is destroyed after it.
    kavo::test::ToolBarUserFolder folder_;
    kavo::test::InProcessChecker checker_{folder_.Folder()};
    kavo::test::BrowserFixture f_;
    com::ModuleCount module_;
    com::ComPtr<com::ClassFactory> factory_;
    std::uint32_t cookie_ = 0;
    browser::BrowserWindow* window_ = nullptr;
};

TEST_F(AddressBarSearchBrowserTest, SearchesInEachCodeAndItemNamesReachThePageServer) {
    // A leading letter and a space choose the engine and are not part of the word. "u 検索" goes to
    // /utf8 with only 検索, three bytes for each character (E6 A4 9C, E7 B4 A2). "検索 a" has no such
    // key, so the whole text is the word, and the x=1 of the engine's arg follows it.
    const struct {
        const char* name;
        std::string typed;
        QByteArray path;
        QByteArray target;
    } cases[] = {
        {"no key: the first http engine, Shift_JIS", "検索 a", "/sjis",
         "/sjis?q=\x8C\x9F\x8D\xF5 a&x=1"},
        {"UTF-8", "u 検索", "/utf8", "/utf8?q=\xE6\xA4\x9C\xE7\xB4\xA2"},
        {"EUC-JP", "e 検索", "/euc", "/euc?q=\xB8\xA1\xBA\xF7"},
        {"ISO-2022-JP", "j 検索", "/jis", "/jis?q=\x1B$B8!:w\x1B(B"},
        {"a POST engine as GET", "p 検索", "/post", "/post?q=\x8C\x9F\x8D\xF5"},
        {"an item name", "監視ページ", "/watched", "/watched"},
    };
    // All cases share one window, so each starts from the page that the one before it left open.
    for (const auto& c : cases) {
        EXPECT_EQ(TypeAndWait(c.typed, c.path), c.target) << c.name;
    }
}

}  // namespace
}  // namespace kavo::search
