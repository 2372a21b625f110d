// Engine analysis: the keyword found in a request's query or form body, the armed flag across
// navigations, and the result dialog with its item text and its addition to the list file.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "harness/TestEnvironment.h"
#include "platform/com/SafeArray.h"
#include "platform/file/AtomicFile.h"
#include "platform/text/AnsiText.h"
#include "platform/ui/MessageBoxRecorder.h"
#include "tests/toolbar/search/SearchFixtures.h"
#include "toolbar/search/EngineAnalysis.h"
#include "toolbar/search/EngineAnalysisDialog.h"

namespace kavo::search {
namespace {

using test::A;

// One keyword in two codes, escaped as a browser sends it. Its first two characters are 検索: 8C 9F
// 8D F5 in Shift_JIS and E6 A4 9C E7 B4 A2 in UTF-8. The analysis tells an engine's code by which
// of the forms it meets.
constexpr const char* kSjis = "%8C%9F%8D%F5%89%F0%90%CD";
constexpr const char* kUtf8 = "%E6%A4%9C%E7%B4%A2%E8%A7%A3%E6%9E%90";

// Post data as the browser hands it: a reference to a variant holding the bytes.
struct Post {
    explicit Post(std::string_view bytes) : body(com::SafeArray::FromBytes(bytes)) {}
    com::Variant body;
    // The result points into this object, so the Post must outlive the variant made from it.
    com::Variant Ref() { return com::Variant::ByRef(&body); }
};

TEST(EngineAnalysisTest, TheKeywordIsFoundInTheQueryOrTheFormBody) {
    const com::Variant none;
    // The empty variant means a request without a form body, which leaves only the query to
    // search.
    const auto get = [&](const std::string& url) { return AnalyseRequest(url, none); };

    const auto utf8 = get(std::string("http://s.example/find?x=1&q=") + kUtf8 + "&lang=ja");
    ASSERT_TRUE(utf8.has_value());
    // The address is cut at the question mark. What follows becomes the arg, with the keyword
    // replaced by the placeholder and the fields around it kept; the last value tells a POST
    // engine from a GET one.
    EXPECT_EQ(*utf8, (AnalysedEngine{"http://s.example/find", "x=1&q=#WORD#&lang=ja",
                                     SearchCode::Utf8, false}));

    // Lower-case escapes; the EUC-JP and ISO-2022-JP forms.
    EXPECT_EQ(get("http://s/?k=%b8%a1%ba%f7%b2%f2%c0%cf")->code, SearchCode::EucJp);
    // Some characters of this form (w2r@O) arrive unescaped and must still match as part of the
    // keyword.
    EXPECT_EQ(get("http://s/?k=%1B%24B8%21%3Aw2r@O%1B%28B")->code, SearchCode::Iso2022Jp);
    // Both forms in one query: the Shift_JIS one wins, wherever it stands.
    const auto both = get(std::string("http://s/?a=") + kUtf8 + "&b=" + kSjis);
    ASSERT_TRUE(both.has_value());
    EXPECT_EQ(both->code, SearchCode::ShiftJis);
    // The UTF-8 form stays in the arg as plain text, although it stands first.
    EXPECT_EQ(both->arg, std::string("a=") + kUtf8 + "&b=#WORD#");
    // Only the first occurrence is replaced.
    EXPECT_EQ(get(std::string("http://s/?a=") + kSjis + kSjis)->arg,
              std::string("a=#WORD#") + kSjis);

    Post post(std::string("q=") + kSjis + "&n=1");
    // The keyword is in the body, so the arg is taken from there, and the sid=7 of the address is
    // dropped along with the question mark.
    const auto posted = AnalyseRequest("http://p.example/post?sid=7", post.Ref());
    ASSERT_TRUE(posted.has_value());
    EXPECT_EQ(*posted, (AnalysedEngine{"http://p.example/post", "q=#WORD#&n=1",
                                       SearchCode::ShiftJis, true}));

    // The array itself, as the toolbar's event sink hands it on, is a body too; a text is none.
    EXPECT_TRUE(AnalyseRequest("http://p/", com::Variant(com::SafeArray::FromBytes(kSjis))));
    // The text does contain the keyword, so it is turned down for its type and not for its
    // content.
    com::Variant text(u"q=%8C%9F%8D%F5%89%F0%90%CD");
    EXPECT_FALSE(AnalyseRequest("http://p/", com::Variant::ByRef(&text)));
    EXPECT_FALSE(AnalyseRequest("http://p/", text));
    // A query without the keyword gives none.
    EXPECT_FALSE(get("http://p/?q=%41"));
    // The keyword stands in the path here, with no question mark before it, and the path is not
    // searched.
    EXPECT_FALSE(get(std::string("http://p/") + kSjis));
}

// Follows the flag through its states: Arm sets it, a script link leaves it set, and any other
// navigation clears it, whether the keyword was found or not.
TEST(EngineAnalysisTest, ArmedUntilTheFirstNavigationThatIsNoScriptLink) {
    EngineAnalysis analysis;
    const com::Variant none;
    AnalysedEngine found;
    // The address holds the keyword, so only the missing Arm call can explain this outcome.
    EXPECT_EQ(analysis.Examine(std::string("http://s/?q=") + kSjis, none, &found),
              EngineAnalysis::Outcome::NotArmed);

    analysis.Arm();
    // The mixed case matters: the scheme has to be recognised however it is written.
    EXPECT_EQ(analysis.Examine("JavaScript:void(0)", none, &found),
              EngineAnalysis::Outcome::StillArmed);
    EXPECT_TRUE(analysis.Armed());
    EXPECT_EQ(analysis.Examine(std::string("http://s/?q=") + kSjis, none, &found),
              EngineAnalysis::Outcome::Found);
    EXPECT_EQ(found.arg, "q=#WORD#");
    EXPECT_FALSE(analysis.Armed());

    analysis.Arm();
    // An ordinary page without the keyword uses up the attempt too, so Arm has to be called again
    // for another try.
    EXPECT_EQ(analysis.Examine("http://s/?q=other", none, &found),
              EngineAnalysis::Outcome::NotFound);
    EXPECT_FALSE(analysis.Armed());
}

// Takes one item from the dialog's fields to the file and back through the parser. The name and
// the arg hold characters that XML reserves, so a missing escape would show either in the item
// text or in the tree read back.
TEST(EngineAnalysisDialogTest, TheItemTextFollowsNameAndKeyAndGoesIntoTheListFile) {
    const std::filesystem::path file = kavo::test::MakeTempDir("analysis") / "SearchEngine.xml";
    const std::string original =
        "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n<searchengine>\r\n"
        "<item><name>Old</name><href>http://o/</href></item>\r\n</searchengine>\r\n";
    kavo::test::WriteFile(file, original);
    ui::MessageBoxRecorder boxes;
    EngineAnalysisDialog dialog(
        nullptr, {"http://s.example/find", "q=#WORD#&x=\"1\"", SearchCode::EucJp, true}, file,
        boxes);
    // The list runs from '!' (33) to '~' (126), which makes 126 - 33 + 1 = 94 keys.
    EXPECT_EQ(dialog.KeyList()->count(), 94);
    EXPECT_EQ(dialog.KeyList()->itemText(0), QStringLiteral("!"));
    EXPECT_EQ(dialog.KeyList()->itemText(93), QStringLiteral("~"));
    // Without a name the item cannot be added: it would stand for a submenu.
    EXPECT_FALSE(dialog.AddButton()->isEnabled());

    dialog.NameEdit()->setText(QStringLiteral("A&B \"検索\""));
    // A key's index is its distance from '!': '&' is 38, so 38 - 33 = 5.
    dialog.KeyList()->setCurrentIndex('&' - '!');
    const std::string expected =
        A("<item>\r\n<name>A&amp;B &quot;検索&quot;</name>\r\n"
          "<href>http://s.example/find</href>\r\n<key>&amp;</key>\r\n"
          "<arg>q=#WORD#&amp;x=&quot;1&quot;</arg>\r\n<code>EUC</code>\r\n"
          "<method>POST</method>\r\n</item>");
    EXPECT_EQ(dialog.Item(), expected);

    ASSERT_TRUE(dialog.AddButton()->isEnabled());
    dialog.AddButton()->click();
    ASSERT_EQ(boxes.count(), 1u);
    EXPECT_EQ(text::AnsiToQString(boxes.calls().back().caption),
              QStringLiteral("検索エンジンの解析"));
    // Once the item is added the button goes off, so a second click cannot add the same item
    // again.
    EXPECT_FALSE(dialog.AddButton()->isEnabled());
    const std::string written = file::ReadWholeFile(file).value_or("");
    // The new item goes in just before the closing tag, and the bytes before it stay as they were,
    // the old item and the line ends included.
    EXPECT_EQ(written, original.substr(0, original.find("</searchengine>")) + expected + "\r\n" +
                           "</searchengine>\r\n");
    // Parsing the written file shows that the escapes turn back into the name as typed and that
    // the old item still comes first.
    const SearchEngineTreeRef tree = test::TreeOf(written);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(test::Render(*tree), A("Old,A&B \"検索\""));
}

// The list is cut off in the middle of an item. The add must fail with one message box, leave the
// file's bytes alone and keep the button on for another try.
TEST(EngineAnalysisDialogTest, AListFileThatCannotBeReadIsReportedAndKept) {
    const std::filesystem::path file = kavo::test::MakeTempDir("analysis") / "SearchEngine.xml";
    kavo::test::WriteFile(file, "<searchengine><item>");
    ui::MessageBoxRecorder boxes;
    EngineAnalysisDialog dialog(nullptr, {"http://s/", "q=#WORD#", SearchCode::ShiftJis, false},
                                file, boxes);
    dialog.NameEdit()->setText(QStringLiteral("N"));
    // No key was chosen, so the first key element must be closed at once: both searches then stop
    // at the same position.
    EXPECT_EQ(dialog.Item().find("<key></key>"), dialog.Item().find("<key>"));
    dialog.AddButton()->click();
    ASSERT_EQ(boxes.count(), 1u);
    EXPECT_TRUE(dialog.AddButton()->isEnabled());
    EXPECT_EQ(file::ReadWholeFile(file).value_or(""), "<searchengine><item>");
}

}  // namespace
}  // namespace kavo::search
