// The address-bar search hook against a checker made in this process: watched pages by name,
// searches with the address-bar rules (codes, keys, unusable engines, the default), the limits
// of the browser's buffer, an unreachable checker; and the registry switch with its command.
#include <gtest/gtest.h>

#include <QString>

#include "harness/TestEnvironment.h"
#include "interfaces/OskelLib.h"
#include "platform/browser/WebBrowserInterfaces.h"
#include "platform/com/Activation.h"
#include "platform/registry/Registry.h"
#include "platform/text/AnsiText.h"
#include "platform/ui/MessageBoxRecorder.h"
#include "tests/support/FileWritesFail.h"
#include "tests/support/InProcessChecker.h"
#include "tests/toolbar/band/ToolBarUserFolder.h"
#include "tests/toolbar/search/SearchFixtures.h"
#include "toolbar/band/TovelClasses.h"
#include "toolbar/search/KavoSearchHook.h"
#include "toolbar/search/SearchHookSwitch.h"

namespace kavo::search {
namespace {

using test::Item;
using test::ListFile;

// Each search test builds a hook, hands it typed text in a UTF-16 buffer of a given size, and
// compares both the result code and what the buffer holds afterwards. The engine list on disk and
// the checker decide which address comes back: a watched item's, an engine's or the default one.
// The last two tests need no hook object: they flip the switch that edits the browser's list of
// hooks in the registry, then read the list and the recorded message boxes.
constexpr std::uint32_t kBuffer = 2084;

class KavoSearchHookTest : public ::testing::Test {
  protected:
    // The order of the items matters. The https and script entries come first and cannot be used,
    // so the POST engine behind them is the one that a text without a known key goes to. The next
    // three differ in the encoding of the words, and the last has its placeholder in the href and
    // no arg.
    void SetUp() override {
        engineFile_ = folder_.Folder().Folder() / "SearchEngine.xml";
        kavo::test::WriteFile(
            engineFile_,
            ListFile(
                Item("https", "https://secure.example/s", "<arg>q=#WORD#</arg><key>s</key>") +
                Item("script", "myscript", "<key>m</key>") +
                "<search><item><name>POST</name><href>http://p.example/post</href>"
                "<arg>q=#WORD#&amp;n=1</arg><method>POST</method><key>p</key></item></search>" +
                Item("UTF8", "http://u.example/s",
                     "<arg>q=#WORD#</arg><code>UTF8</code><key>u</key>") +
                Item("EUC", "http://e.example/s",
                     "<arg>q=#WORD#</arg><code>euc</code><key>e</key>") +
                Item("JIS", "http://j.example/s",
                     "<arg>q=#WORD#</arg><code>JIS</code><key>j</key>") +
                Item("NoArg", "http://n.example/#WORD#/", "<key>n</key>")));
    }

    // Makes a new hook for each call, so a test may rewrite or delete the engine file between two
    // calls. With `reachable` false the checker function hands back a null pointer.
    com::ComPtr<KavoSearchHook> Hook(bool reachable = true) {
        SearchHookContext context;
        if (reachable) {
            context.checker = [] {
                com::ComPtr<IUpdateChecker> checker;
                EXPECT_EQ(com::CoCreateInstance(CLSID_UpdateChecker, com::CLSCTX_ALL, &checker),
                          com::S_OK);
                return checker;
            };
        } else {
            context.checker = [] { return com::ComPtr<IUpdateChecker>(); };
        }
        context.engineFile = engineFile_;
        context.defaultAddress = "http://default.example/search?q=#WORD#";
        return com::MakeComObject<KavoSearchHook>(std::move(context));
    }

    // Translates `typed` (UTF-8) in a buffer of `size`; the answer and what the buffer holds.
    std::pair<com::HRESULT, std::string> Translate(const std::string& typed,
                                                   std::uint32_t size = kBuffer,
                                                   bool reachable = true) {
        // The buffer starts zeroed and takes at most size - 1 characters, so the typed text ends
        // in a zero even when it is cut. A size of 0 would wrap around in that subtraction;
        // callers must pass at least 1.
        std::u16string buffer(size, u'\0');
        const std::u16string text = text::AnsiToWide(text::FromUtf8(typed));
        std::copy(text.begin(), text.begin() + std::min<std::size_t>(text.size(), size - 1),
                  buffer.begin());
        const com::HRESULT hr = Hook(reachable)->Translate(buffer.data(), size);
        // c_str() ends the text at its first zero, so the zero padding behind it does not take
        // part in the comparison.
        return {hr, text::WideToAnsi(buffer.c_str())};
    }

    kavo::test::ToolBarUserFolder folder_;
    // Has to stay below folder_, whose path its initialiser uses. Members are destroyed in reverse
    // order, so the folder also outlives the checker.
    kavo::test::InProcessChecker checker_{folder_.Folder()};
    std::filesystem::path engineFile_;
};

// For "u 検索" the key u picks the UTF8 engine, the key and its space are dropped, and the six bytes
// E6 A4 9C E7 B4 A2 become %E6%A4%9C%E7%B4%A2. Plain letters and spaces are escaped too: "a b"
// gives %61%20%62. A first word that is no usable key stays in the search, so "z a" gives
// %7A%20%61.
TEST_F(KavoSearchHookTest, TextBecomesAnItemAddressOrASearchAddress) {
    checker_.AddItem(text::FromUtf8("日記"), engine::ItemStatus::NotUpdated, engine::kLevelMiddle,
                     "http://diary.example/");
    const struct {
        const char* name;
        std::string typed;
        std::string address;
    } cases[] = {
        {"an item name", "日記", "http://diary.example/"},
        {"no key: the first usable engine, a POST one as GET", "a b",
         "http://p.example/post?q=%61%20%62&n=1"},
        {"key u: UTF-8 and the key dropped", "u 検索", "http://u.example/s?q=%E6%A4%9C%E7%B4%A2"},
        {"key e: EUC-JP", "e 検索", "http://e.example/s?q=%B8%A1%BA%F7"},
        {"key j: ISO-2022-JP", "j 検索", "http://j.example/s?q=%1B%24%42%38%21%3A%77%1B%28%42"},
        {"no arg: the href's own placeholder", "n x", "http://n.example/%78/"},
        {"a key nobody has: the whole text, first usable engine", "z a",
         "http://p.example/post?q=%7A%20%61&n=1"},
        {"https and script keys are never used", "s a", "http://p.example/post?q=%73%20%61&n=1"},
        {"text is not trimmed", " a ", "http://p.example/post?q=%20%61%20&n=1"},
        {"Shift_JIS bytes as they are", "検索", "http://p.example/post?q=%8C%9F%8D%F5&n=1"},
    };
    for (const auto& c : cases) {
        const auto [hr, address] = Translate(c.typed);
        EXPECT_EQ(hr, com::S_OK) << c.name;
        EXPECT_EQ(address, c.address) << c.name;
    }
}

TEST_F(KavoSearchHookTest, TheDefaultSearchServesAListWithoutUsableEngines) {
    // Three contents without a usable engine: a lone https item, XML that does not parse, and an
    // empty file. The missing file further down must lead to the same address.
    for (const std::string& file :
         {ListFile(Item("https", "https://s.example/", "<arg>q=#WORD#</arg>")),
          std::string("<broken"), std::string()}) {
        kavo::test::WriteFile(engineFile_, file);
        EXPECT_EQ(Translate("a"),
                  std::make_pair(com::S_OK, std::string("http://default.example/search?q=%61")))
            << file;
    }
    std::filesystem::remove(engineFile_);
    EXPECT_EQ(Translate("a").second, "http://default.example/search?q=%61");
}

// The result code tells the two kinds of answer apart: an item address that does not fit gives
// S_FALSE, a search address that does not fit gives E_FAIL. Each limit is tried at the exact size
// and at one character less.
TEST_F(KavoSearchHookTest, AnswersThatDoNotFitOrCannotBeMadeLeaveTheBuffer) {
    checker_.AddItem("long", engine::ItemStatus::NotUpdated, engine::kLevelMiddle,
                     "http://long.example/" + std::string(100, 'x'));
    // The item's address needs 121 characters with its zero.
    EXPECT_EQ(Translate("long", 121).first, com::S_OK);
    EXPECT_EQ(Translate("long", 120), std::make_pair(com::S_FALSE, std::string("long")));
    // "http://p.example/post?q=%61&n=1" is 31 characters.
    EXPECT_EQ(Translate("a", 32).first, com::S_OK);
    EXPECT_EQ(Translate("a", 31), std::make_pair(com::E_FAIL, std::string("a")));
    // The engine list is usable here, yet without a checker the call must fail instead of going on
    // to a search.
    EXPECT_EQ(Translate("a", kBuffer, false), std::make_pair(com::E_FAIL, std::string("a")));
    // A typed text that fills the whole buffer without its zero is still read within it.
    std::u16string full(8, u'a');
    // Eight a's escape to 24 characters, so no search address could fit in 8 and the text must
    // stay as it was.
    EXPECT_EQ(Hook()->Translate(full.data(), 8), com::E_FAIL);
    EXPECT_EQ(full, std::u16string(8, u'a'));
    EXPECT_EQ(Hook()->Translate(nullptr, 8), com::E_INVALIDARG);
}

TEST(SearchHookSwitchTest, OnListsTheHookInsteadOfTheBrowsersOwnAndOffPutsItBack) {
    const registry::Key hooks = registry::Key::Create(
        registry::Hive::CurrentUser, "Software\\Microsoft\\Internet Explorer\\UrlSearchHooks");
    const std::string own = com::GuidToString(tovel::CLSID_KavoSearchHook);
    const std::string browsers = com::GuidToString(browser::CLSID_DefaultSearchHook);
    // The browser's own hook goes into the list first, so that its removal by the switch can be
    // seen.
    ASSERT_TRUE(hooks.SetBinary(browsers, {}));
    EXPECT_FALSE(IsSearchHookOn());

    ASSERT_TRUE(SwitchSearchHookOn());
    EXPECT_TRUE(IsSearchHookOn());
    // The class id is the name of the value; its data is empty.
    EXPECT_EQ(hooks.GetBinary(own), std::vector<std::uint8_t>{});
    EXPECT_FALSE(hooks.HasValue(browsers));

    ui::MessageBoxRecorder boxes;
    ToggleSearchHook(nullptr, boxes);
    EXPECT_FALSE(IsSearchHookOn());
    EXPECT_EQ(hooks.GetBinary(browsers), std::vector<std::uint8_t>{});
    // Stops the test here if no box was recorded, because the next lines index the first call.
    ASSERT_EQ(boxes.count(), 1u);
    EXPECT_EQ(boxes.calls()[0].caption, "Tovel");
    EXPECT_EQ(text::AnsiToQString(boxes.calls()[0].text),
              QStringLiteral("設定を変更しました\nWindows再起動後、設定が反映されます"));
    ToggleSearchHook(nullptr, boxes);
    EXPECT_TRUE(IsSearchHookOn());
}

TEST(SearchHookSwitchTest, ToggleThatCannotWriteTheListSaysSo) {
    // Starts from on, so a toggle that took effect in spite of the failure would show as off.
    ASSERT_TRUE(SwitchSearchHookOn());
    ui::MessageBoxRecorder boxes;
    {
        // Writes fail only while this object lives; the block ends before the state is read again.
        kavo::test::FileWritesFail failing;
        ToggleSearchHook(nullptr, boxes);
    }
    EXPECT_TRUE(IsSearchHookOn());
    ASSERT_EQ(boxes.count(), 1u);
    EXPECT_EQ(boxes.calls()[0].caption, "Tovel");
    EXPECT_EQ(text::AnsiToQString(boxes.calls()[0].text),
              QStringLiteral("設定を変更できませんでした"));
    EXPECT_EQ(boxes.calls()[0].flags, ui::MB_OK | ui::MB_ICONEXCLAMATION);
}

}  // namespace
}  // namespace kavo::search
