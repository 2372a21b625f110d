// Query addresses and bodies in each encoding (checked byte by byte), the address-bar form, and
// the item text offered for pasting into the list file.
#include <gtest/gtest.h>

#include "harness/TestEnvironment.h"
#include "platform/ui/MessageBoxRecorder.h"
#include "tests/toolbar/search/SearchFixtures.h"
#include "toolbar/search/SearchEngineItemText.h"
#include "toolbar/search/SearchQuery.h"

namespace kavo::search {
namespace {

using test::A;

// Each byte is escaped after conversion, letters included, and a space becomes %20, not a plus
// sign. In ISO-2022-JP 検索 is 38 21 3A 77 between two escape sequences; with the high bit set the
// same bytes are EUC-JP's B8 A1 BA F7.
TEST(SearchQueryTest, JapaneseWordsAreEncodedAndEscapedInTheEnginesCode) {
    struct Case {
        SearchCode code;
        const char* escaped;
    };
    // "検索 a" in each code; the space and the letter are escaped too.
    const Case cases[] = {
        {SearchCode::ShiftJis, "%8C%9F%8D%F5%20%61"},
        {SearchCode::Utf8, "%E6%A4%9C%E7%B4%A2%20%61"},
        {SearchCode::EucJp, "%B8%A1%BA%F7%20%61"},
        {SearchCode::Iso2022Jp, "%1B%24%42%38%21%3A%77%1B%28%42%20%61"},
    };
    for (const Case& c : cases) {
        SEARCHENGINE engine{"E", "http://e/s", "q=#WORD#", c.code, false};
        EXPECT_EQ(BuildSearchRequest(engine, A("検索 a")).address,
                  std::string("http://e/s?q=") + c.escaped)
            << SearchCodeWord(c.code);
    }
    // Half-width kana and a full-width space survive each conversion.
    EXPECT_EQ(EscapeSearchBytes(EncodeSearchWords(A("ｱ　"), SearchCode::Utf8)),
              "%EF%BD%B1%E3%80%80");
    // The full-width space is the two bytes A1 A1 in EUC-JP; at the end of the words it is kept,
    // not trimmed.
    EXPECT_EQ(EscapeSearchBytes(EncodeSearchWords(A("検索　"), SearchCode::EucJp)),
              "%B8%A1%BA%F7%A1%A1");
    // Bytes that are no CP932 text go out as they are when UTF-8 cannot take them.
    EXPECT_EQ(EncodeSearchWords("\x81", SearchCode::Utf8), "\x81");
}

TEST(SearchQueryTest, EveryPlaceholderOfArgIsReplacedAndHrefIsLeftAlone) {
    struct Case {
        const char* what;
        SEARCHENGINE engine;
        std::string words;
        SearchRequest expected;
    };
    const std::string form(kFormContentType);
    // Only arg is searched for the placeholder, and by exact case: #WORD# in href and #word# in
    // arg go out as they stand. A GET address is href, a question mark and arg, so an empty arg
    // still leaves the mark at the end.
    const Case cases[] = {
        {"twice in arg",
         {"E", "http://e/#WORD#", "a=#WORD#&b=#WORD#"},
         "a b",
         {"http://e/#WORD#?a=%61%20%62&b=%61%20%62", "", "", false}},
        {"arg without placeholder",
         {"E", "http://e/", "fixed=1"},
         "x",
         {"http://e/?fixed=1", "", "", false}},
        {"placeholder case matters",
         {"E", "http://e/", "q=#word#"},
         "x",
         {"http://e/?q=#word#", "", "", false}},
        {"empty words", {"E", "http://e/", "q=#WORD#"}, "", {"http://e/?q=", "", "", false}},
        {"no arg still gets the question mark",
         {"E", "http://e/", ""},
         "x",
         {"http://e/?", "", "", false}},
        {"post sends arg and a zero byte",
         {"E", "http://e/p", "q=#WORD#&x=1", SearchCode::ShiftJis, true},
         "ab",
         {"http://e/p", std::string("q=%61%62&x=1\0", 13), form, true}},
    };
    for (const Case& c : cases) {
        const SearchRequest request = BuildSearchRequest(c.engine, c.words);
        EXPECT_EQ(request.address, c.expected.address) << c.what;
        // The POST body ends in a zero byte that counts: q=%61%62&x=1 is 12 characters, 13 with
        // the zero. The expected string is built with that length, since a plain literal would
        // stop at the zero.
        EXPECT_EQ(request.body, c.expected.body) << c.what;
        EXPECT_EQ(request.headers, c.expected.headers) << c.what;
        EXPECT_EQ(request.post, c.expected.post) << c.what;
    }
}

TEST(SearchQueryTest, WebEnginesAreThePlainHttpOnes) {
    EXPECT_TRUE(IsWebEngineAddress("http://x/"));
    EXPECT_TRUE(IsWebEngineAddress("HTTP://x/"));
    EXPECT_FALSE(IsWebEngineAddress("https://x/"));
    EXPECT_FALSE(IsWebEngineAddress("myscript"));
    EXPECT_FALSE(IsWebEngineAddress("http:/"));
}

// One address holds everything here, so the placeholder is replaced in front of the question mark
// too, unlike BuildSearchRequest, which leaves href alone.
TEST(SearchQueryTest, AddressBarQueriesReplaceThePlaceholderWholeAddressWide) {
    AddressBarEngine engine{"http://e/#WORD#?q=#WORD#", SearchCode::EucJp, true};
    EXPECT_EQ(BuildAddressBarQuery(engine, A("検索")), "http://e/%B8%A1%BA%F7?q=%B8%A1%BA%F7");
    // Not trimmed: the spaces are part of the words.
    engine = {DefaultAddressBarAddress("search.example"), SearchCode::ShiftJis, false};
    EXPECT_EQ(BuildAddressBarQuery(engine, " a "), "http://search.example/search?q=%20%61%20");
}

// A shortcut is one character, a space and at least one more character: "g " has no words after
// the space, and "gtest" has no space in second place.
TEST(SearchQueryTest, AddressBarTextWithAShortcutPrefixUsesThatEngine) {
    EXPECT_EQ(ShortcutKeyOf("g test"), 'g');
    EXPECT_EQ(ShortcutKeyOf("g "), std::nullopt);
    EXPECT_EQ(ShortcutKeyOf("gtest"), std::nullopt);
    EXPECT_EQ(ShortcutKeyOf(""), std::nullopt);

    const std::filesystem::path path = kavo::test::MakeTempDir("addressbar") / "SearchEngine.xml";
    kavo::test::WriteFile(
        path, test::ListFile(
                  test::Item("S", "https://s/?q=#WORD#", "<key>s</key>") +
                  test::Item("A", "http://a/", "<arg>q=#WORD#</arg>") +
                  test::Item("G", "http://g/", "<key>g</key><arg>w=#WORD#</arg><code>EUC</code>")));
    ui::MessageBoxRecorder boxes;
    SearchEngineFile file(path, boxes);
    struct Case {
        std::string typed;
        std::string address;
    };
    const Case cases[] = {
        {A("g 検索"), "http://g/?w=%B8%A1%BA%F7"}, {"x ab", "http://a/?q=%78%20%61%62"},
        {"s ab", "http://a/?q=%73%20%61%62"},      {" g a", "http://a/?q=%20%67%20%61"},
        {"gab", "http://a/?q=%67%61%62"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AddressBarSearchAddress(file, c.typed), c.address) << c.typed;
    }
    // Falling back to A is silent: neither an unknown key nor S's address brings up a message box.
    EXPECT_EQ(boxes.count(), 0u);
}

TEST(SearchQueryTest, ItemTextEscapesNameAndArgOnceAndKeepsHref) {
    EXPECT_EQ(MakeItemText(A("A&B \"検索\" <x>'"), "http://h/?a=1&b=2", '<', "q=#WORD#&ie=1",
                           SearchCode::EucJp, true),
              A("<item>\r\n<name>A&amp;B &quot;検索&quot; &lt;x&gt;&apos;</name>\r\n"
                "<href>http://h/?a=1&b=2</href>\r\n<key>&lt;</key>\r\n"
                "<arg>q=#WORD#&amp;ie=1</arg>\r\n<code>EUC</code>\r\n<method>POST</method>\r\n"
                "</item>"));
    // Without a key or an arg the elements are still written, empty, and the text ends at the
    // closing tag with no line break after it.
    EXPECT_EQ(MakeItemText("N", "h", std::nullopt, "", SearchCode::Utf8, false),
              "<item>\r\n<name>N</name>\r\n<href>h</href>\r\n<key></key>\r\n<arg></arg>\r\n"
              "<code>UTF8</code>\r\n<method>GET</method>\r\n</item>");
    for (const auto& [key, text] :
         {std::pair{'"', "&quot;"}, {'&', "&amp;"}, {'\'', "&apos;"}, {'>', "&gt;"}, {'g', "g"}}) {
        EXPECT_EQ(EscapeItemKey(key), text);
    }
    // An entity already in the text is escaped as text: it reads back as typed.
    EXPECT_EQ(EscapeItemText("&amp;"), "&amp;amp;");

    // What comes out reads back as the same engine.
    const std::string item = MakeItemText(A("名前&\"x\""), "http://h/", 'k', "a=#WORD#&b=<1>",
                                          SearchCode::Iso2022Jp, false);
    // The item text is CP932, while a list with no declaration is read as UTF-8, so it has to be
    // converted before it is wrapped.
    SearchEngineTreeRef tree =
        test::TreeOf("<searchengine>" + text::ToUtf8(item) + "</searchengine>");
    ASSERT_TRUE(tree && tree->entries.size() == 1);
    // The post flag is left out, so its default has to match the GET the item was written with.
    EXPECT_EQ(*tree->entries[0], (SEARCHENGINE{A("名前&\"x\""), "http://h/", "a=#WORD#&b=<1>",
                                               SearchCode::Iso2022Jp}));
}

}  // namespace
}  // namespace kavo::search
