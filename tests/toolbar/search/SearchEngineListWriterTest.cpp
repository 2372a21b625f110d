// An analysed engine added to the user's list file: the last top-level entry, in the file's
// encoding and line ends, the rest of the file kept; a file that does not read stays as it was.
#include <gtest/gtest.h>

#include "common/JapaneseConverter.h"
#include "harness/TestEnvironment.h"
#include "platform/file/AtomicFile.h"
#include "tests/toolbar/search/SearchFixtures.h"
#include "toolbar/search/SearchEngineItemText.h"
#include "toolbar/search/SearchEngineListWriter.h"

namespace kavo::search {
namespace {

using test::A;
using test::Render;
using test::TreeOf;

// The sample item is CP932 text with CR LF line ends and a bare & in its arg, which MakeItemText
// writes escaped. The first test reads it back out of three good files; the second offers it to
// files that have to stay as they were.
std::string NewItem() {
    return MakeItemText(A("新しい"), "http://n.example/s", 'n', "q=#WORD#&x=1", SearchCode::Utf8,
                        false);
}

TEST(SearchEngineListWriterTest, TheItemBecomesTheLastTopLevelEntryInTheFilesEncoding) {
    // With a group as the last entry, a new item that slipped inside it would show up as a child
    // of G, not as a top-level entry. A() turns the body into CP932 to match the Shift_JIS
    // declaration put in front of it.
    const std::string sjisBody =
        A("<searchengine>\r\n<!-- 一覧 -->\r\n<item><name>古い</name>"
          "<href>http://o.example/</href></item>\r\n"
          "<search class=\"G\"><item><name>In</name><href>http://i/</href>"
          "</item></search>\r\n</searchengine>\r\n");
    const struct {
        const char* name;
        std::string file;
        std::string encodedName;  // how the new name must appear in the bytes
        // Expected break inside the inserted item. The EUC-JP file has a single LF, after its
        // declaration, and that alone has to decide it.
        const char* lineEnd;
    } cases[] = {
        {"Shift_JIS, CR LF", "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n" + sjisBody,
         A("新しい"), "\r\n"},
        {"no declaration is UTF-8, LF",
         "<searchengine>\n  <item><name>a</name><href>http://a/</href></item>\n</searchengine>\n",
         "\xE6\x96\xB0\xE3\x81\x97\xE3\x81\x84", "\n"},
        {"EUC-JP", "<?xml version=\"1.0\" encoding=\"EUC-JP\"?>\n<searchengine></searchengine>",
         common::ConvertJapanese(A("新しい"), common::JapaneseOutput::EucJp), "\n"},
    };
    for (const auto& c : cases) {
        std::string reason;
        const std::string out = InsertItemIntoEngineList(c.file, NewItem(), &reason);
        ASSERT_FALSE(out.empty()) << c.name << ": " << reason;
        EXPECT_NE(out.find(c.encodedName), std::string::npos) << c.name;
        // The entries already in these files have no break after their opening tag, so a match can
        // come from the new item alone.
        EXPECT_NE(out.find(std::string("<item>") + c.lineEnd + "<name>"), std::string::npos)
            << c.name;
        // Everything in front of the closing tag's line is kept byte for byte.
        const std::size_t close = c.file.rfind("</searchengine>");
        // Spaces that indent the closing tag are left out of the comparison. Here no file has any,
        // so lineStart equals close: in the EUC-JP file the tag starts at 54, position 53 holds a
        // '>', and 53 + 1 = 54.
        const std::size_t lineStart = c.file.find_last_not_of(" ", close - 1) + 1;
        EXPECT_EQ(out.substr(0, lineStart), c.file.substr(0, lineStart)) << c.name;
        const SearchEngineTreeRef tree = TreeOf(out);
        ASSERT_NE(tree, nullptr) << c.name;
        ASSERT_FALSE(tree->entries.empty()) << c.name;
        const SEARCHENGINE& added = *tree->entries.back();
        // The tree holds CP932 whatever the file's encoding is, so one expected name fits all
        // three cases.
        EXPECT_EQ(added.name, A("新しい")) << c.name;
        EXPECT_EQ(added.href, "http://n.example/s") << c.name;
        EXPECT_EQ(added.arg, "q=#WORD#&x=1") << c.name;
        EXPECT_EQ(added.code, SearchCode::Utf8) << c.name;
    }
    EXPECT_EQ(Render(*TreeOf(InsertItemIntoEngineList(
                  "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n" + sjisBody, NewItem()))),
              A("古い,{G:In},新しい"));
}

TEST(SearchEngineListWriterTest, AFileThatCannotTakeTheItemIsLeftAlone) {
    const struct {
        const char* name;
        std::string file;
    } cases[] = {
        {"not well-formed", "<searchengine><item>"},
        {"no list element", "<other></other>"},
        {"empty element form", "<searchengine/>"},
        {"another encoding",
         "<?xml version=\"1.0\" encoding=\"ISO-2022-JP\"?><searchengine></searchengine>"},
    };
    const std::filesystem::path path = kavo::test::MakeTempDir("writer") / "SearchEngine.xml";
    for (const auto& c : cases) {
        kavo::test::WriteFile(path, c.file);
        std::string reason;
        EXPECT_FALSE(AddItemToEngineList(path, NewItem(), &reason)) << c.name;
        EXPECT_FALSE(reason.empty()) << c.name;
        // A failed read turns into an empty string, which matches none of the cases, so a lost
        // file fails here too.
        EXPECT_EQ(file::ReadWholeFile(path).value_or(""), c.file) << c.name;
    }
    // An item whose texts would change the file's structure is refused.
    const std::string list = "<searchengine></searchengine>";
    EXPECT_EQ(InsertItemIntoEngineList(list,
                                       "<item><name>a</name><href>http://a/</href></item>"
                                       "<item><name>b</name><href>http://b/</href></item>"),
              "");
    // MakeItemText copies href unescaped, so a bare & in an address gets as far as the insert,
    // which has to answer with an empty string.
    EXPECT_EQ(InsertItemIntoEngineList(list, "<item><name>a</name><href>http://a/&</href></item>"),
              "");
    std::string reason;
    EXPECT_FALSE(AddItemToEngineList(path.parent_path() / "missing.xml", NewItem(), &reason));
    EXPECT_FALSE(reason.empty());
}

}  // namespace
}  // namespace kavo::search
