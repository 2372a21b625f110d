// The search bar on the offscreen platform with a browser that records what it is asked to
// open: the engine button and menu, shortcut keys, the words, GET and POST searches, and the
// query dispatch; and the bar in its place on a real toolbar window.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QToolButton>
#include <memory>

#include "harness/TestEnvironment.h"
#include "platform/browser/Window.h"
#include "platform/com/ComObject.h"
#include "platform/com/SafeArray.h"
#include "platform/text/AnsiText.h"
#include "platform/ui/MessageBoxRecorder.h"
#include "platform/ui/Shell.h"
#include "tests/support/InProcessChecker.h"
#include "tests/toolbar/band/ToolBarUserFolder.h"
#include "tests/toolbar/search/SearchFixtures.h"
#include "toolbar/band/KavoToolBar.h"
#include "toolbar/search/QueryDispatch.h"
#include "toolbar/search/QuickSearchDialog.h"
#include "toolbar/search/SearchBar.h"
#include "toolbar/search/ToolBarSearchBar.h"

namespace kavo::search {
namespace {

using com::ComPtr;
using com::HRESULT;
using test::A;
using test::Item;
using test::ListFile;

// A browser that records Stop and Navigate2 and does nothing else.
class RecordingBrowser final : public com::ComObject<browser::IWebBrowser2> {
  public:
    struct Navigation {
        std::string url;
        com::Variant flags;
        com::Variant target;
        com::Variant postData;
        com::Variant headers;
        // The value of `stops` when this navigation came, which shows whether Stop was called
        // before it and not after.
        int stopsBefore = 0;
    };
    std::vector<Navigation> navigations;
    int stops = 0;

    HRESULT GetTypeInfoCount(std::uint32_t* count) override {
        *count = 0;
        return com::S_OK;
    }
    HRESULT GetTypeInfo(std::uint32_t, com::LCID, com::IUnknown**) override {
        return com::E_NOTIMPL;
    }
    HRESULT GetIDsOfNames(const std::u16string*, std::uint32_t, com::LCID, com::DISPID*) override {
        return com::E_NOTIMPL;
    }
    HRESULT Invoke(com::DISPID, com::LCID, std::uint16_t, const com::DispParams&, com::Variant*,
                   com::ExcepInfo*, std::uint32_t*) override {
        return com::E_NOTIMPL;
    }
    HRESULT GoBack() override { return com::E_NOTIMPL; }
    HRESULT GoForward() override { return com::E_NOTIMPL; }
    HRESULT Navigate(com::Bstr, com::Variant, com::Variant, com::Variant, com::Variant) override {
        return com::E_NOTIMPL;
    }
    HRESULT Navigate2(com::Variant url, com::Variant flags, com::Variant target,
                      com::Variant postData, com::Variant headers) override {
        // The initializers follow the member order of Navigation. The address is turned into ANSI
        // bytes so that tests can compare it with plain strings, while the other arguments are
        // kept as variants so that a test can tell an empty one from one with a value.
        navigations.push_back(
            {text::WideToAnsi(url.BstrValue().Value()), flags, target, postData, headers, stops});
        return com::S_OK;
    }
    HRESULT Refresh() override { return com::E_NOTIMPL; }
    HRESULT Stop() override {
        ++stops;
        return com::S_OK;
    }
    HRESULT Quit() override { return com::E_NOTIMPL; }
    HRESULT ShowBrowserBar(com::Variant, com::Variant, com::Variant) override {
        return com::E_NOTIMPL;
    }
    HRESULT get_HWND(std::int32_t*) override { return com::E_NOTIMPL; }
    HRESULT get_LocationURL(com::Bstr*) override { return com::E_NOTIMPL; }
    HRESULT get_LocationName(com::Bstr*) override { return com::E_NOTIMPL; }
    HRESULT get_Document(com::IDispatch** document) override {
        *document = nullptr;
        return com::E_NOTIMPL;
    }
    HRESULT get_Busy(com::VARIANT_BOOL*) override { return com::E_NOTIMPL; }
    HRESULT get_ReadyState(std::int32_t*) override { return com::E_NOTIMPL; }
    HRESULT get_ToolBar(std::int32_t*) override { return com::E_NOTIMPL; }
    HRESULT put_ToolBar(std::int32_t) override { return com::E_NOTIMPL; }
    HRESULT get_Visible(com::VARIANT_BOOL*) override { return com::E_NOTIMPL; }
    HRESULT put_Visible(com::VARIANT_BOOL) override { return com::E_NOTIMPL; }

  private:
    // Private, so the object cannot be put on the stack or deleted from outside; its lifetime is
    // left to the reference count.
    ~RecordingBrowser() override = default;
};

// Six engines with the keys g, s, e, j, p and m. ぐーぐる stands first and is therefore the starting
// engine. SJIS and ポスト name no code and fall back to Shift_JIS. 台本 has a plain word as its href,
// which makes it a script engine. The four engines from EUC on sit in a group and so appear in a
// submenu. Tests depend on this order and on the menu text it gives.
std::string EngineList() {
    return ListFile(
        Item("ぐーぐる", "http://g.example/search",
             "<arg>q=#WORD#&amp;x=#WORD#</arg><code>UTF8</code><key>g</key>") +
        Item("SJIS", "http://s.example/s", "<arg>w=#WORD#</arg><key>s</key>") + "<hr/>" +
        "<search class=\"日本\">" +
        Item("EUC", "http://e.example/e", "<arg>k=#WORD#</arg><code>EUC</code><key>e</key>") +
        Item("JIS", "http://j.example/j", "<arg>k=#WORD#</arg><code>JIS</code><key>j</key>") +
        Item("ポスト", "http://p.example/post",
             "<arg>q=#WORD#&amp;n=1</arg><method>post</method><key>p</key>") +
        Item("台本", "myscript", "<key>m</key>") + "</search>");
}

// Gives each test its own engine file and recording browser. Bars made by NewBar share both, as
// well as the process-wide words and engine choice, so a test can hold several bars and watch what
// passes between them.
class SearchBarTest : public ::testing::Test {
  protected:
    void SetUp() override {
        engineFile_ = kavo::test::MakeTempDir("engines") / "SearchEngine.xml";
        kavo::test::WriteFile(engineFile_, EngineList());
        browser_ = com::MakeComObject<RecordingBrowser>();
    }

    // The callbacks capture the fixture, so a bar must not outlive it; the tests keep their bars
    // in local variables. The file is named here and not its content, so a test can rewrite it
    // before making the next bar.
    std::unique_ptr<CSearchBar> NewBar() {
        SearchBarOptions options;
        options.engineFile = engineFile_;
        options.messages = &boxes_;
        options.runScript = [this](const std::string& command, browser::IWebBrowser2* browser,
                                   bool newWindow) {
            scripts_.push_back({command, newWindow});
            EXPECT_EQ(browser, browser_.Get());
        };
        // Answers the menu at once with the action named in pick_, where a menu on screen would
        // wait for the user.
        options.runMenu = [this](QMenu& menu, const QPoint&) { return PickFrom(menu); };
        auto bar = std::make_unique<CSearchBar>(nullptr, std::move(options));
        bar->SetBrowser(browser_.Get());
        return bar;
    }

    // Records the menu's texts (submenus in braces) and answers the action named pick_.
    QAction* PickFrom(QMenu& menu) {
        QAction* chosen = nullptr;
        // Leaves a trace such as "A,|{S:B,}" in menuText_: a comma after each action, a bar for a
        // separator, braces around a submenu. The recursion appends to the same string, so the
        // trace keeps the order of the menu.
        for (QAction* action : menu.actions()) {
            if (action->menu() != nullptr) {
                menuText_ += "{" + text::QStringToAnsi(action->text()) + ":";
                QAction* inner = PickFrom(*action->menu());
                // A match already found is kept over one from this submenu; without the test, a
                // later submenu with no match would wipe it out with null.
                chosen = chosen != nullptr ? chosen : inner;
                menuText_ += "}";
                continue;
            }
            menuText_ += action->isSeparator() ? std::string("|")
                                               : text::QStringToAnsi(action->text()) + ",";
            if (!action->isSeparator() && text::QStringToAnsi(action->text()) == pick_) {
                chosen = action;
            }
        }
        // Null when no action carries the wanted text, which is how the tests play a menu closed
        // without a choice.
        return chosen;
    }

    // Gives an empty string when nothing was opened, so a missing navigation fails the comparison
    // and does not call back() on an empty vector.
    std::string LastUrl() const {
        return browser_->navigations.empty() ? std::string() : browser_->navigations.back().url;
    }
    static std::string EngineText(const CSearchBar& bar) {
        return text::QStringToAnsi(bar.Button(kEngineButtonCommand)->text());
    }

    std::filesystem::path engineFile_;
    ui::MessageBoxRecorder boxes_;
    ComPtr<RecordingBrowser> browser_;
    std::vector<std::pair<std::string, bool>> scripts_;
    std::string pick_;
    // Grows with each menu opened; a test that checks a later menu clears it first.
    std::string menuText_;
};

TEST_F(SearchBarTest, ANewBarShowsTheFirstEngineAndItsButtons) {
    auto bar = NewBar();
    EXPECT_EQ(browser::WindowClass(bar.get()), QString::fromLatin1(kSearchBarWindowClass));
    EXPECT_EQ(EngineText(*bar), A("ぐーぐる"));
    EXPECT_EQ(bar->Button(kPopupCounterCommand)->text(), QStringLiteral("0"));
    // These buttons need search words. A new bar takes over the words of the process, so the check
    // also relies on no words being left from before.
    for (const int command : {kHighlightCommand, kFindNextCommand, kFindPreviousCommand}) {
        EXPECT_FALSE(bar->Button(command)->isEnabled()) << command;
    }
    EXPECT_TRUE(bar->Button(kParentAddressCommand)->isEnabled());
    // The bar is exactly as wide as its six buttons together, with no gaps or margins, and it has
    // already taken that width when it is made.
    int sum = 0;
    for (const int command : {2004, 10000, 2003, 2002, 2000, 2001}) {
        sum += bar->Button(command)->sizeHint().width();
    }
    EXPECT_EQ(bar->TotalWidth(), sum);
    EXPECT_EQ(bar->width(), sum);
    EXPECT_EQ(boxes_.count(), 0u);
}

TEST_F(SearchBarTest, TheStartingEngineIsTheFirstRealEngineWhateverLeadsTheFile) {
    const std::string engine = Item("Real", "http://r.example/", "<arg>q=#WORD#</arg>");
    const struct {
        const char* name;
        std::string body;
        std::string shown;
    } cases[] = {
        {"separator first", "<hr/>" + engine, "Real"},
        {"column break first", "<vr/>" + engine, "Real"},
        {"group first",
         "<search class=\"G\">" + Item("Inner", "http://i.example/") + "</search>" + engine,
         "Inner"},
        {"empty group first", "<search class=\"G\"></search><hr/>" + engine, "Real"},
        {"markers only", "<hr/><vr/><search class=\"G\"><hr/></search>", A("エンジン無し")},
    };
    // Each round rewrites the file before it makes a bar, and the bar is gone at the end of the
    // round, so no engine choice carries over to the next case.
    for (const auto& c : cases) {
        kavo::test::WriteFile(engineFile_, ListFile(c.body));
        auto bar = NewBar();
        EXPECT_EQ(EngineText(*bar), c.shown) << c.name;
        bar->Search("w", false);
        // Only "Real" has an arg to check: its href, a question mark and the arg with "w", byte
        // 0x77, give "?q=%77".
        if (c.shown == "Real") {
            EXPECT_EQ(LastUrl(), "http://r.example/?q=%77") << c.name;
        }
        // A marker never runs as a script engine.
        EXPECT_TRUE(scripts_.empty()) << c.name;
    }
}

TEST_F(SearchBarTest, WithoutAnEngineTheBarSaysSoAndSearchesNothing) {
    // A list without engines is still a valid list, so it brings up no message; only the button
    // text tells the user.
    kavo::test::WriteFile(engineFile_, "<searchengine></searchengine>");
    auto bar = NewBar();
    EXPECT_EQ(text::QStringToAnsi(bar->Button(kEngineButtonCommand)->text()), A("エンジン無し"));
    bar->Search("word", false);
    EXPECT_TRUE(browser_->navigations.empty());
    EXPECT_EQ(boxes_.count(), 0u);

    // An unreadable list shows its message when the bar is made.
    kavo::test::WriteFile(engineFile_, "<searchengine>");
    // Destroyed before the next bar is made, so that no living bar holds an engine choice the new
    // one could take over.
    bar.reset();
    bar = NewBar();
    EXPECT_EQ(boxes_.count(), 1u);
    EXPECT_EQ(EngineText(*bar), A("エンジン無し"));
}

TEST_F(SearchBarTest, JapaneseWordsReachTheBrowserInEachEnginesCode) {
    struct Case {
        const char* typed;
        const char* url;
    };
    // Each engine picked by its key; "検索 a" in the engine's code.
    const Case cases[] = {
        {"g 検索 a",
         "http://g.example/search?q=%E6%A4%9C%E7%B4%A2%20%61&x=%E6%A4%9C%E7%B4%A2%20%61"},
        {"s 検索 a", "http://s.example/s?w=%8C%9F%8D%F5%20%61"},
        {"e 検索 a", "http://e.example/e?k=%B8%A1%BA%F7%20%61"},
        {"j 検索 a", "http://j.example/j?k=%1B%24%42%38%21%3A%77%1B%28%42%20%61"},
    };
    auto bar = NewBar();
    // The text is first put into the engine's code, then every byte is written as %XX, even plain
    // letters: "a" becomes %61. For JIS, 検索 is 38 21 3A 77 between the escape sequences 1B 24 42
    // and 1B 28 42. EUC has the same four bytes with the high bit set, B8 A1 BA F7.
    for (const Case& c : cases) {
        bar->Search(A(c.typed), false);
        ASSERT_FALSE(browser_->navigations.empty());
        // Refers into the vector, so it holds only until the next search appends to it.
        const RecordingBrowser::Navigation& n = browser_->navigations.back();
        EXPECT_EQ(n.url, c.url) << c.typed;
        // Exactly one Stop comes before each navigation: at the third one both numbers are 3.
        EXPECT_EQ(n.stopsBefore, static_cast<int>(browser_->navigations.size())) << "stopped first";
        EXPECT_TRUE(n.target.IsEmpty());
        EXPECT_TRUE(n.postData.IsEmpty());
        EXPECT_TRUE(n.headers.IsEmpty());
        EXPECT_TRUE(n.flags.IsEmpty());
    }
    // The key is not among the words, and they stay in the ANSI code page whatever code the engine
    // uses.
    EXPECT_EQ(bar->Words(), (std::vector<std::string>{A("検索"), "a"}));
    EXPECT_EQ(ProcessSearchWords(), bar->Words());
}

TEST_F(SearchBarTest, APostEngineSendsTheFormBodyWithItsTrailingZero) {
    auto bar = NewBar();
    bar->Search(A("p 日本"), true);
    ASSERT_EQ(browser_->navigations.size(), 1u);
    const RecordingBrowser::Navigation& n = browser_->navigations.back();
    EXPECT_EQ(n.url, "http://p.example/post");
    // Fatal, because the next line reads through this pointer.
    ASSERT_NE(n.postData.ArrayValue(), nullptr);
    // The length is given because a string built from the literal alone would end at the zero.
    // "q=" is 2 bytes, the four bytes of 日本 take 12, "&n=1" is 4, and with the zero that makes 19.
    EXPECT_EQ(n.postData.ArrayValue()->View(), std::string("q=%93%FA%96%7B&n=1\0", 19));
    EXPECT_EQ(n.headers.BstrValue().Value(), u"Content-Type: application/x-www-form-urlencoded");
    // The second argument of Search was true, so the form is sent to a new window.
    EXPECT_EQ(n.target.BstrValue().Value(), u"_BLANK");
}

TEST_F(SearchBarTest, AShortcutKeyPicksTheEngineForThisAndLaterSearches) {
    auto bar = NewBar();
    // Leading spaces do not hide the key, and the trailing one is not sent: only "test" is left,
    // as 74 65 73 74.
    bar->Search("  e test ", false);
    EXPECT_EQ(LastUrl(), "http://e.example/e?k=%74%65%73%74");
    EXPECT_EQ(EngineText(*bar), "EUC");
    bar->Search("plain", false);
    EXPECT_EQ(LastUrl(), "http://e.example/e?k=%70%6C%61%69%6E");
    // No key in front, or a key no engine has: the whole text with the current engine.
    bar->Search("etest", false);
    EXPECT_EQ(LastUrl(), "http://e.example/e?k=%65%74%65%73%74");
    // The z is part of the search here, since no engine claims it.
    bar->Search("z a", false);
    EXPECT_EQ(LastUrl(), "http://e.example/e?k=%7A%20%61");
    // A key with nothing but spaces behind it is taken as the word itself, so "e" is searched for.
    bar->Search("e ", false);
    EXPECT_EQ(LastUrl(), "http://e.example/e?k=%65");
    EXPECT_EQ(EngineText(*bar), "EUC");
    // Only spaces: nothing in the placeholder and no words.
    bar->Search("   ", false);
    // The browser is still sent to the engine, only with nothing after "k=".
    EXPECT_EQ(LastUrl(), "http://e.example/e?k=");
    EXPECT_TRUE(bar->Words().empty());
    EXPECT_FALSE(bar->Button(kFindNextCommand)->isEnabled());
}

TEST_F(SearchBarTest, AScriptEngineRunsItsScriptWithTheTypedText) {
    auto bar = NewBar();
    bar->Search(A("m 検索 \"x\""), true);
    EXPECT_TRUE(browser_->navigations.empty());
    ASSERT_EQ(scripts_.size(), 1u);
    // The command is the engine's href, a space and the text behind the key. The quotes stay in
    // it, although the words kept for highlighting lose theirs. The flag for a new window is
    // passed on.
    EXPECT_EQ(scripts_[0], std::make_pair(A("myscript 検索 \"x\""), true));
    EXPECT_EQ(bar->Words(), (std::vector<std::string>{A("検索"), "x"}));
}

TEST_F(SearchBarTest, WordsSplitAtBothSpacesAndLoseTheirQuotes) {
    // Quotes are dropped and do not hold words together, so "a b" gives two words. The full-width
    // space splits like the plain one, and the empty pair of quotes leaves no word.
    EXPECT_EQ(SplitSearchWords(A("\"a b\"　検索  \"\" c\"")),
              (std::vector<std::string>{"a", "b", A("検索"), "c"}));
    // A trail byte 0x81 followed by "@" is part of a character, not a full-width space.
    EXPECT_EQ(SplitSearchWords(A("院@")), (std::vector<std::string>{A("院@")}));
    auto bar = NewBar();
    bar->SetWords(A("一 二"));
    EXPECT_TRUE(bar->Button(kHighlightCommand)->isEnabled());
    // The find button shows the first of the words.
    EXPECT_EQ(text::QStringToAnsi(bar->Button(kFindNextCommand)->text()), A("一"));
    // A bar made now starts with the process's words.
    auto other = NewBar();
    EXPECT_EQ(other->Words(), bar->Words());
    EXPECT_TRUE(other->Button(kFindPreviousCommand)->isEnabled());
    // Clears this bar's words and those of the process, but does not reach into other bars.
    other->ClearWords();
    EXPECT_TRUE(ProcessSearchWords().empty());
    EXPECT_FALSE(other->Button(kFindNextCommand)->isEnabled());
    EXPECT_EQ(bar->Words().size(), 2u) << "the other bar keeps its own copy";
}

TEST_F(SearchBarTest, TheEngineMenuSelectsForThisBarAndLaterBars) {
    auto first = NewBar();
    // Made before the choice, to show that a choice does not reach a bar that is already open.
    auto second = NewBar();
    pick_ = "JIS";
    first->OpenEngineMenu();
    // The first separator is the <hr/> of the file; the second is put there by the bar, ahead of
    // its own entry for the analysis.
    EXPECT_EQ(menuText_, A("ぐーぐる,SJIS,|{日本:EUC,JIS,ポスト,台本,}|検索エンジンの解析,"));
    EXPECT_EQ(EngineText(*first), "JIS");
    EXPECT_EQ(EngineText(*second), A("ぐーぐる")) << "an open window keeps its engine";
    // The temporary bar is gone after this line, while the two named bars keep the choice alive.
    EXPECT_EQ(NewBar()->CurrentEngine()->name, "JIS") << "a new window starts with it";
    // The analysis and a closed menu select nothing; stale command numbers neither. The
    // analysis says what to do next and is armed.
    pick_ = A("検索エンジンの解析");
    first->OpenEngineMenu();
    EXPECT_TRUE(first->AnalysisArmed());
    ASSERT_EQ(boxes_.count(), 1u);
    EXPECT_EQ(boxes_.calls()[0].flags, ui::MB_OK | ui::MB_ICONINFORMATION);
    pick_.clear();
    first->OpenEngineMenu();
    // The command is reported as handled although it selects nothing.
    EXPECT_TRUE(first->HandleCommand(3001));
    EXPECT_EQ(EngineText(*first), "JIS");
    // When the last bar goes, the choice goes with it.
    first.reset();
    // This is the last living bar, so the next one starts again with the first engine of the list.
    second.reset();
    EXPECT_EQ(NewBar()->CurrentEngine()->name, A("ぐーぐる"));
    // An unreadable list opens no menu and says why.
    auto bar = NewBar();
    // The bar was made from a good list, so the message below shows that the menu reads the file
    // again when it opens.
    kavo::test::WriteFile(engineFile_, "<x");
    menuText_.clear();
    bar->OpenEngineMenu();
    EXPECT_EQ(menuText_, "");
    // One message from the analysis above and one from the unreadable list.
    EXPECT_EQ(boxes_.count(), 2u);
}

TEST_F(SearchBarTest, ThePopupCounterCountsResetsAndSwitchesOff) {
    auto bar = NewBar();
    bar->SetPopupCounter(kPopupCounterAdd);
    bar->SetPopupCounter(kPopupCounterAdd);
    EXPECT_EQ(bar->Button(kPopupCounterCommand)->text(), QStringLiteral("2"));
    bar->SetPopupCounter(kPopupCounterOff);
    EXPECT_EQ(bar->Button(kPopupCounterCommand)->text(), QString());
    // A reset also switches a counter back on that was off: the empty text becomes 0 again.
    bar->SetPopupCounter(kPopupCounterReset);
    EXPECT_EQ(bar->Button(kPopupCounterCommand)->text(), QStringLiteral("0"));
}

class QueryDispatchTest : public SearchBarTest {
  protected:
    // Connects a bar to recorders for each way a query can go: item address, downloader, search
    // history and click mark. The callbacks capture the fixture, so the target must not outlive
    // it.
    QueryDispatchTarget Target(CSearchBar* bar) {
        QueryDispatchTarget target;
        target.bar = bar;
        target.navigate = [this](const std::string& url, bool newWindow) {
            navigated_.push_back({url, newWindow});
        };
        // Plays the item lookup: two texts are known as items, and one of them looks like an
        // address, so the order of the checks in DispatchQuery shows.
        target.itemOpenUrl = [](const std::string& text) -> std::optional<std::string> {
            if (text == "http://item.example/" || text == A("日記")) {
                return std::string("http://open.example/");
            }
            return std::nullopt;
        };
        target.insertSearchHistory = [this](const std::string& text) { history_.push_back(text); };
        target.setUserClick = [this] { ++userClicks_; };
        target.shell = &shell_;
        target.downloader = "/programs/Zunder";
        return target;
    }

    std::vector<std::pair<std::string, bool>> navigated_;
    std::vector<std::string> history_;
    int userClicks_ = 0;
    ui::ShellRecorder shell_;
};

TEST_F(QueryDispatchTest, ItemsAddressesScriptsAndSearches) {
    auto bar = NewBar();
    const QueryDispatchTarget target = Target(bar.get());
    // Gives the bar words, so that the dispatch below can be seen to clear them.
    bar->SetWords("old");

    DispatchQuery(A("日記"), kQueryInNewWindow, target);
    EXPECT_EQ(navigated_,
              (std::vector<std::pair<std::string, bool>>{{"http://open.example/", true}}));
    EXPECT_TRUE(bar->Words().empty());
    // An item's name wins over an address.
    DispatchQuery("http://item.example/", kQueryInWindow, target);
    EXPECT_EQ(navigated_.size(), 2u);
    EXPECT_TRUE(shell_.calls().empty());

    DispatchQuery("http://x.example/a b.zip", kQueryInWindow, target);
    DispatchQuery("ftp://x.example/f", kQueryInWindow, target);
    DispatchQuery("ttp://x.example/t", kQueryInWindow, target);
    DispatchQuery("HTTP://x.example/u", kQueryInWindow, target);
    const std::vector<ui::ShellRecorder::Call> calls = shell_.calls();
    ASSERT_EQ(calls.size(), 3u);
    for (const auto& call : calls) {
        EXPECT_EQ(call.target, "/programs/Zunder");
    }
    // The space does not split the address; it arrives as a single argument.
    EXPECT_EQ(calls[0].arguments, (std::vector<std::string>{"http://x.example/a b.zip"}));
    EXPECT_EQ(calls[1].arguments, (std::vector<std::string>{"ftp://x.example/f"}));
    // The missing "h" has been put back in front.
    EXPECT_EQ(calls[2].arguments, (std::vector<std::string>{"http://x.example/t"}));

    // Case matters for addresses: the last one was searched, and made history.
    EXPECT_EQ(history_, (std::vector<std::string>{"HTTP://x.example/u"}));
    // Of the six queries so far only the search marked a click; items and downloads did not.
    EXPECT_EQ(userClicks_, 1);
    ASSERT_EQ(browser_->navigations.size(), 1u);
    EXPECT_TRUE(browser_->navigations[0].target.IsEmpty());

    // Ctrl+Enter never searches: the text is a script command, in the same window.
    bar->SetWords("w");
    DispatchQuery(A("台本 引数"), kQueryScript, target);
    // The text reaches the script runner unchanged. It starts with the name of an engine, but that
    // engine's href is not put in its place.
    EXPECT_EQ(scripts_, (std::vector<std::pair<std::string, bool>>{{A("台本 引数"), false}}));
    EXPECT_TRUE(bar->Words().empty());
    // A script command adds nothing to the search history.
    EXPECT_EQ(history_.size(), 1u);

    // Without a checker, a search in a new window; an empty text does nothing.
    QueryDispatchTarget unconnected = Target(bar.get());
    // The text was an item at the top of this test; without the lookup it falls through to the
    // search.
    unconnected.itemOpenUrl = nullptr;
    DispatchQuery(A("日記"), kQueryInNewWindow, unconnected);
    ASSERT_EQ(browser_->navigations.size(), 2u);
    EXPECT_EQ(browser_->navigations[1].target.BstrValue().Value(), u"_BLANK");
    DispatchQuery("", kQueryInWindow, unconnected);
    EXPECT_EQ(browser_->navigations.size(), 2u);
}

TEST(QuickSearchDialogTest, EnterTakesTheTextInTheModeOfItsModifiersAndEscapeNothing) {
    struct Case {
        Qt::KeyboardModifiers modifiers;
        int mode;
    };
    // Shift wins over Ctrl when both are held.
    const Case cases[] = {{Qt::NoModifier, kQueryInWindow},
                          {Qt::ShiftModifier, kQueryInNewWindow},
                          {Qt::ControlModifier, kQueryScript},
                          {Qt::ShiftModifier | Qt::ControlModifier, kQueryInNewWindow}};
    for (const Case& c : cases) {
        // A fresh dialog for each case, so a result left from the case before cannot pass for this
        // one.
        QuickSearchDialog dialog(nullptr);
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("ショートカット/検索"));
        dialog.Edit()->setText(QStringLiteral("g 検索"));
        QTest::keyClick(dialog.Edit(), Qt::Key_Return, c.modifiers);
        ASSERT_TRUE(dialog.Result().has_value());
        EXPECT_EQ(dialog.Result()->text, A("g 検索"));
        EXPECT_EQ(dialog.Result()->mode, c.mode);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    QuickSearchDialog cancelled(nullptr);
    cancelled.Edit()->setText(QStringLiteral("x"));
    // Shown first, because the check that it is no longer visible would prove nothing for a dialog
    // that was never on screen.
    cancelled.show();
    QTest::keyClick(cancelled.Edit(), Qt::Key_Escape);
    EXPECT_FALSE(cancelled.Result().has_value());
    EXPECT_FALSE(cancelled.isVisible());

    // A long text is cut to 999 bytes, never inside a character.
    QuickSearchDialog longText(nullptr);
    // 600 characters of two bytes are 1200 bytes. 499 of them fill 998; one more would need 1000,
    // so byte 999 stays unused.
    longText.Edit()->setText(QString(600, QChar(u'検')));
    QTest::keyClick(longText.Edit(), Qt::Key_Enter);
    ASSERT_TRUE(longText.Result().has_value());
    std::string expected;
    for (int i = 0; i < 499; ++i) {
        expected += A("検");
    }
    EXPECT_EQ(longText.Result()->text, expected);
    // Four bytes with a limit of three: the cut would fall inside 検, so its first byte goes too.
    EXPECT_EQ(LimitQueryText("ab" + A("検"), 3), "ab");
    EXPECT_EQ(LimitQueryText("abc", 3), "abc");
}

// The bar in its place on a toolbar window, read from the per-user folder's list file.
TEST(ToolBarSearchBarTest, TheToolbarShowsTheBarAndFollowsItsWidth) {
    kavo::test::ToolBarUserFolder folder;
    kavo::test::InProcessChecker checker(folder.Folder());
    tovel::ToolBarParts parts;
    // Hands the toolbar a factory in place of a finished bar, as the bar needs the toolbar it sits
    // on.
    parts.searchBar = [](tovel::CKavoToolBar& t) { return MakeToolBarSearchBar(&t); };

    QWidget host;
    host.resize(800, 22);
    auto* toolbar = new tovel::CKavoToolBar(&host, std::move(parts));
    toolbar->resize(800, 22);
    ASSERT_TRUE(toolbar->Create());
    auto* bar = toolbar->findChild<CSearchBar*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(browser::WindowClass(bar), QString::fromLatin1(kSearchBarWindowClass));
    ASSERT_NE(bar->CurrentEngine(), nullptr) << "the shipped list has engines";
    // QRect::right() is the last column inside the rectangle, hence the + 1: a combo box at 0 with
    // width 100 ends at 99 and the bar starts at 100.
    EXPECT_EQ(bar->geometry().x(), toolbar->Combo()->geometry().right() + 1);
    EXPECT_EQ(bar->width(), bar->TotalWidth());
    const int narrow = bar->TotalWidth();

    ComPtr<RecordingBrowser> browser = com::MakeComObject<RecordingBrowser>();
    bar->SetBrowser(browser.Get());
    // A longer engine name widens the bar, and the toolbar makes room for it.
    auto longName = std::make_shared<SEARCHENGINE>(
        SEARCHENGINE{std::string(40, 'W'), "http://w.example/", "q=#WORD#"});
    bar->SelectEngine(longName);
    EXPECT_GT(bar->TotalWidth(), narrow);
    EXPECT_EQ(bar->geometry().x(), toolbar->Combo()->geometry().right() + 1);
    EXPECT_EQ(bar->geometry().width(), bar->TotalWidth());
    bar->Search("word", false);
    ASSERT_EQ(browser->navigations.size(), 1u);
    EXPECT_EQ(browser->navigations[0].url, "http://w.example/?q=%77%6F%72%64");

    // The toolbar's dispatch searches with this bar and marks the user's click.
    const QueryDispatchTarget target = ToolBarQueryTarget(*toolbar);
    EXPECT_EQ(target.bar, bar);
    EXPECT_FALSE(toolbar->UserClick());
    DispatchQuery(A("検索"), kQueryInWindow, target);
    // The second navigation of this browser; the first came from the direct Search above.
    ASSERT_EQ(browser->navigations.size(), 2u);
    EXPECT_EQ(browser->navigations[1].url, "http://w.example/?q=%8C%9F%8D%F5");
    EXPECT_TRUE(toolbar->UserClick());

    // A toolbar made afterwards shows the process's current words in its combo box.
    tovel::ToolBarParts again;
    again.searchBar = [](tovel::CKavoToolBar& t) { return MakeToolBarSearchBar(&t); };
    // On the stack and declared after its parent, so it is destroyed first and the host has no
    // child left to delete twice.
    tovel::CKavoToolBar second(&host, std::move(again));
    ASSERT_TRUE(second.Create());
    // The word from the dispatch above, with a space behind it.
    EXPECT_EQ(second.Combo()->currentText(), QString::fromStdU16String(u"検索 "));

    // The host would delete its child only after `browser` has been released, as it was declared
    // earlier. Deleting the toolbar here makes the bar go while the browser is still held.
    delete toolbar;
}

}  // namespace
}  // namespace kavo::search
