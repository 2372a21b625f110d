// Reading "SearchEngine.xml": groups, items, markers, key and address-bar lookups, load errors
// and hostile files.
#include <gtest/gtest.h>

#include <string>

#include "harness/TestEnvironment.h"
#include "platform/ui/MessageBoxRecorder.h"
#include "tests/toolbar/search/SearchFixtures.h"

namespace kavo::search {
namespace {

using test::Item;
using test::ListFile;

// Tables of small lists, built with Item and ListFile, are read and compared with the expected
// outcome, and the `what` text names the row that failed. Two views of a list are tested: the tree
// behind the menu, written out as a short string by Render, and the lookups by key and for the
// address bar, which search the XML itself and so find items that the tree leaves out.
// SearchEngineFileTest adds the file around them: what is read when, and which calls show a
// message.
struct GroupCase {
    const char* what;
    std::string body;
    std::string expected;
};

TEST(SearchEngineListTest, GroupsKeepDocumentOrderAndSkipWhatTheRulesSkip) {
    // In the expected strings a comma separates entries, markers appear under their own names and
    // a group reads {name:entries}. An entry with an empty name stands for a submenu, and such
    // entries take the groups in order. In the row with the nameless item, that item comes first
    // and takes S, so the entry of the group itself finds none left and gives {}.
    const GroupCase cases[] = {
        {"items and markers in order", Item("A", "http://a") + "<hr/><vr/>" + Item("B", "x"),
         "A,##HR##,##VR##,B"},
        {"nested groups",
         "<search class=\"S\">" + Item("A", "h") + "<search class=\"T\">" + Item("B", "h") +
             "</search></search>" + Item("C", "h"),
         "{S:A,{T:B}},C"},
        {"group without class is dropped with its items",
         "<search>" + Item("A", "h") + "</search>" + Item("B", "h"), "B"},
        {"group with empty class is dropped", "<search class=\"\">" + Item("A", "h") + "</search>",
         ""},
        {"item without name or href is skipped",
         "<item><href>h</href></item><item><name>N</name></item>" + Item("B", "h"), "B"},
        {"unknown and differently cased elements are ignored",
         "<Item><name>X</name><href>h</href></Item><HR/><foo>" + Item("Y", "h") + "</foo>" +
             "<item><Name>Z</Name><href>h</href></item>" + Item("B", "h"),
         "B"},
        {"empty name is a submenu entry that takes the next group",
         Item("", "h") + "<search class=\"S\">" + Item("A", "h") + "</search>", "{S:A},{}"},
        {"empty group is kept", "<search class=\"S\"></search>", "{S:}"},
        {"comments and text between elements do not count",
         "text<!-- c -->" + Item("A", "h") + "<![CDATA[x]]>", "A"},
    };
    for (const GroupCase& c : cases) {
        SearchEngineTreeRef tree = test::TreeOf(ListFile(c.body));
        ASSERT_TRUE(tree) << c.what;
        EXPECT_EQ(test::Render(*tree), c.expected) << c.what;
        // The root is not a group of the file and has no name.
        EXPECT_TRUE(tree->name.empty()) << c.what;
    }
}

struct ItemCase {
    const char* what;
    // XML placed inside the item along with its name and href.
    std::string extra;
    SEARCHENGINE expected;
};

TEST(SearchEngineListTest, ItemFieldsTakeTheirDefaultsAndLooseSpellings) {
    // The expected fields are name, href, arg, code and POST flag; those left out have their
    // defaults, Shift_JIS and GET. Codes and methods match in any case, but a space in front is
    // enough to miss, so " UTF8" ends up as Shift_JIS.
    const ItemCase cases[] = {
        {"nothing but name and href", "", {"N", "H", "", SearchCode::ShiftJis, false}},
        {"lower-case utf8 and post",
         "<code>utf8</code><method>post</method><arg>q=#WORD#</arg>",
         {"N", "H", "q=#WORD#", SearchCode::Utf8, true}},
        {"EUC and GET", "<code>Euc</code><method>GET</method>", {"N", "H", "", SearchCode::EucJp}},
        {"jis", "<code>jis</code>", {"N", "H", "", SearchCode::Iso2022Jp}},
        {"full encoding name counts as SJIS", "<code>Shift_JIS</code>", {"N", "H", ""}},
        {"padded code counts as SJIS", "<code> UTF8</code>", {"N", "H", ""}},
        {"other method is GET", "<method>PUT</method>", {"N", "H", ""}},
        {"entities in arg", "<arg>a=1&amp;b=#WORD#</arg>", {"N", "H", "a=1&b=#WORD#"}},
        {"first of repeated elements", "<arg>one</arg><arg>two</arg>", {"N", "H", "one"}},
    };
    for (const ItemCase& c : cases) {
        SearchEngineTreeRef tree = test::TreeOf(ListFile(Item("N", "H", c.extra)));
        // Both parts must hold before the first entry is read below.
        ASSERT_TRUE(tree && tree->entries.size() == 1) << c.what;
        EXPECT_EQ(*tree->entries[0], c.expected) << c.what;
    }
}

TEST(SearchEngineListTest, JapaneseTextsComeOutAsCp932FromAShiftJisFile) {
    // The list is converted to the same encoding that the declaration names, otherwise the parser
    // would misread the bytes.
    const std::string file =
        "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>" +
        test::A(ListFile("<search class=\"辞書\">" +
                         Item("英辞郎～", "http://x/~u/", "<key>e</key>") + "</search>"));
    SearchEngineTreeRef tree = test::TreeOf(file);
    ASSERT_TRUE(tree);
    // Conversion tables disagree on ～: some map it to U+FF5E and some to U+301C. The name comes
    // back intact only if reading and writing agree on it.
    EXPECT_EQ(test::Render(*tree), test::A("{辞書:英辞郎～}"));
    // The plain tilde is byte 0x7E, which some Shift_JIS tables read as an overline; it must stay
    // a tilde in an address.
    EXPECT_EQ(tree->children[0]->entries[0]->href, "http://x/~u/");
}

struct KeyCase {
    const char* what;
    std::string body;
    char key;
    std::string expectedName;  // empty: no engine
};

TEST(SearchEngineListTest, FindByKeyTakesTheFirstUsableMatchDepthFirst) {
    // Document order decides, with a group searched at the place where it stands, so In inside the
    // group beats Out behind it. Hidden is found although the tree drops a group without a class.
    // The row with the zero byte shows that an empty key is no key, not a key of value 0.
    const KeyCase cases[] = {
        {"first of two", Item("A", "h", "<key>g</key>") + Item("B", "h", "<key>g</key>"), 'g', "A"},
        {"earlier nested group wins",
         "<search class=\"S\">" + Item("In", "h", "<key>g</key>") + "</search>" +
             Item("Out", "h", "<key>g</key>"),
         'g', "In"},
        {"group without class is searched",
         "<search>" + Item("Hidden", "h", "<key>g</key>") + "</search>", 'g', "Hidden"},
        {"only the first byte counts", Item("A", "h", "<key>gx</key>"), 'g', "A"},
        {"case matters", Item("A", "h", "<key>G</key>"), 'g', ""},
        {"empty key never matches", Item("A", "h", "<key></key>"), '\0', ""},
        {"item without href is passed over",
         "<item><name>X</name><key>g</key></item>" + Item("B", "h", "<key>g</key>"), 'g', "B"},
        {"no key", Item("A", "h"), 'g', ""},
    };
    for (const KeyCase& c : cases) {
        OpenedSearchEngineList opened = OpenSearchEngineListBytes(ListFile(c.body));
        ASSERT_TRUE(opened.ok()) << c.what;
        SearchEngineRef found = FindSearchEngineByKey(opened.list, c.key);
        // No match is a null reference here and is turned into an empty name for the comparison.
        EXPECT_EQ(found ? found->name : std::string(), c.expectedName) << c.what;
    }
}

struct AddressCase {
    const char* what;
    std::string body;
    std::optional<char> key;
    std::string address;
    // Whether an item with the key was used; it stays false when the address comes from the first
    // usable item or from the default.
    bool found;
};

TEST(SearchEngineListTest, AddressBarLookupUsesPlainHttpItemsOrTheDefault) {
    const std::string kDefault = "http://default/search?q=#WORD#";
    // Has the key g as well as an arg, so the rows that pass over it do so for its scheme alone.
    const std::string https = Item("S", "https://s/", "<key>g</key><arg>s=#WORD#</arg>");
    const AddressCase cases[] = {
        {"first usable item without key", https + Item("A", "HTTP://a/", "<arg>q=#WORD#</arg>"),
         std::nullopt, "HTTP://a/?q=#WORD#", false},
        {"keyed item found", Item("A", "http://a/") + Item("G", "http://g/", "<key>g</key>"), 'g',
         "http://g/", true},
        {"key nobody has gives the first usable item", Item("A", "http://a/", "<arg></arg>"), 'z',
         "http://a/?", false},
        {"https and script names give the default", https + Item("Sc", "myscript", "<key>g</key>"),
         'g', kDefault, false},
        {"POST engine used as a GET address",
         Item("P", "http://p/", "<method>POST</method><arg>w=#WORD#</arg><code>EUC</code>"),
         std::nullopt, "http://p/?w=#WORD#", false},
        {"name is not needed", "<item><href>http://n/</href><key>n</key></item>", 'n', "http://n/",
         true},
        {"classless group is entered",
         "<search>" + Item("A", "http://a/", "<key>k</key>") + "</search>", 'k', "http://a/", true},
    };
    for (const AddressCase& c : cases) {
        OpenedSearchEngineList opened = OpenSearchEngineListBytes(ListFile(c.body));
        ASSERT_TRUE(opened.ok()) << c.what;
        AddressBarEngine engine = FindAddressBarEngine(opened.list, c.key, kDefault);
        EXPECT_EQ(engine.address, c.address) << c.what;
        EXPECT_EQ(engine.found, c.found) << c.what;
    }
    OpenedSearchEngineList opened =
        OpenSearchEngineListBytes(ListFile(Item("E", "http://e/", "<code>EUC</code><key>e</key>")));
    EXPECT_EQ(FindAddressBarEngine(opened.list, 'e', kDefault).code, SearchCode::EucJp);
    // An empty node stands for a list that could not be opened; the lookup copes and gives the
    // default with Shift_JIS.
    EXPECT_EQ(FindAddressBarEngine(xml::Node(), 'e', kDefault).code, SearchCode::ShiftJis);
}

class SearchEngineFileTest : public ::testing::Test {
  protected:
    // Each call writes to a directory made for it, but all files report to the same `boxes`, so
    // message counts add up within a test until they are cleared.
    SearchEngineFile FileWith(const std::string& bytes) {
        const std::filesystem::path path = kavo::test::MakeTempDir("engines") / "SearchEngine.xml";
        kavo::test::WriteFile(path, bytes);
        return SearchEngineFile(path, boxes, "http://fallback/search?q=#WORD#");
    }

    // `reasonPart` nullopt: the fixed text alone; else a reason holding it follows.
    void ExpectLoadError(const std::optional<std::string>& reasonPart) {
        // A fatal failure only leaves this helper; the calling test goes on.
        ASSERT_EQ(boxes.count(), 1u);
        const ui::MessageBoxRecorder::Call call = boxes.last();
        EXPECT_EQ(call.owner, nullptr);
        EXPECT_EQ(call.caption, test::A("検索エンジンデータエラー"));
        EXPECT_EQ(call.flags, ui::MB_OK | ui::MB_ICONWARNING);
        const std::string prefix = test::A("検索エンジンのXMLデータの読み込みに失敗しました\n");
        // With 0 as the start position rfind can match only at the beginning, so this tests for
        // the prefix.
        ASSERT_EQ(call.text.rfind(prefix, 0), 0u) << call.text;
        if (!reasonPart) {
            EXPECT_EQ(call.text, prefix);
        } else {
            EXPECT_GT(call.text.size(), prefix.size());
            // The search begins behind the fixed text, so a word that occurs there cannot pass for
            // the reason.
            EXPECT_NE(call.text.find(*reasonPart, prefix.size()), std::string::npos) << call.text;
        }
        // Leaves an empty record, so the next call can again expect exactly one message.
        boxes.Clear();
    }

    ui::MessageBoxRecorder boxes;
};

TEST_F(SearchEngineFileTest, LoadErrorsAreShownByLoadAndFindByKeyOnly) {
    struct BadFile {
        const char* what;
        std::string bytes;
        std::optional<std::string> reasonPart;
    };
    // The row with another root element is well-formed XML, so the parser has no reason to give
    // and the fixed text stands alone.
    const BadFile files[] = {
        {"not well-formed", "<searchengine><item></searchengine>", "item"},
        {"no searchengine element", "<engines/>", std::nullopt},
        {"empty file", "", ""},
        {"unknown declared encoding",
         "<?xml version=\"1.0\" encoding=\"x-no-such\"?><searchengine/>", ""},
        {"declared Shift_JIS, bytes of another encoding",
         "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><searchengine><item><name>\xFD\xFE"
         "</name></item></searchengine>",
         ""},
    };
    for (const BadFile& f : files) {
        SCOPED_TRACE(f.what);
        SearchEngineFile file = FileWith(f.bytes);
        EXPECT_FALSE(file.Load());
        ExpectLoadError(f.reasonPart);
        SearchEngineRef none = file.FindByKey('g');
        // A file that cannot be loaded gives an engine without a name, not a null reference, so a
        // caller has to look at the name.
        ASSERT_TRUE(none);
        EXPECT_TRUE(none->name.empty());
        ExpectLoadError(f.reasonPart);
        AddressBarEngine fallback = file.FindForAddressBar('g');
        EXPECT_EQ(fallback.address, "http://fallback/search?q=#WORD#");
        EXPECT_FALSE(fallback.found);
        // The lookup for the address bar falls back silently. The count is 0 because
        // ExpectLoadError has just cleared the record.
        EXPECT_EQ(boxes.count(), 0u);
    }
}

TEST_F(SearchEngineFileTest, AMissingFileIsALoadErrorAndTheFileIsReadAfreshEachTime) {
    const std::filesystem::path path = kavo::test::MakeTempDir("missing") / "SearchEngine.xml";
    // No fallback address is passed, so the lookup below answers with the built-in one.
    SearchEngineFile file(path, boxes);
    EXPECT_FALSE(file.Load());
    ASSERT_EQ(boxes.count(), 1u);
    EXPECT_EQ(file.FindForAddressBar(std::nullopt).address,
              "http://www.google.co.jp/search?q=#WORD#");
    EXPECT_EQ(boxes.count(), 1u);

    // Written behind the back of the existing object: the calls below see the new file, so nothing
    // was kept from the failed load.
    kavo::test::WriteFile(path, ListFile(Item("A", "http://a/", "<key>a</key>")));
    SearchEngineTreeRef tree = file.Load();
    ASSERT_TRUE(tree);
    EXPECT_EQ(test::Render(*tree), "A");
    EXPECT_EQ(file.FindByKey('a')->href, "http://a/");
    EXPECT_TRUE(file.FindForAddressBar('a').found);
    EXPECT_EQ(boxes.count(), 1u);
}

TEST_F(SearchEngineFileTest, HostileFilesGiveAListOrALoadErrorNeverACrash) {
    std::string many;
    // Each round adds an engine and two markers, and markers are entries too: 20000 rounds give
    // 60000.
    for (int i = 0; i < 20000; ++i) {
        many += Item("e" + std::to_string(i), "http://h/", "<key>k</key>") + "<hr/><vr/>";
    }
    SearchEngineTreeRef tree = FileWith(ListFile(many)).Load();
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->entries.size(), 60000u);

    // A name and an arg of two million bytes each must come through without being cut.
    const std::string huge(2'000'000, 'x');
    tree = FileWith(ListFile(Item(huge, "http://h/", "<arg>" + huge + "</arg>"))).Load();
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->entries.at(0)->name.size(), huge.size());

    // Nesting deeper than the parser allows is a parse error, not a deep recursion.
    std::string deep;
    for (int i = 0; i < 5000; ++i) {
        deep += "<search class=\"c\">";
    }
    for (int i = 0; i < 5000; ++i) {
        deep += "</search>";
    }
    SearchEngineFile deepFile = FileWith(ListFile(deep));
    EXPECT_FALSE(deepFile.Load());
    // The two large files above loaded without a message, so the only one is from the nested file.
    EXPECT_EQ(boxes.count(), 1u);
    EXPECT_FALSE(deepFile.FindForAddressBar('k').found);
}

}  // namespace
}  // namespace kavo::search
