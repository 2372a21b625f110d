/*
 * Exercises saving a target list to XML and loading it back, with each test working in its own
 * temporary folder. A save fills a template's root element with the items and clears the list's
 * dirty flag; a load replaces the list's content with what the file holds. Failures surface
 * through a message box recorder, which the tests inspect for count, caption, flags and text,
 * while the list and any older file must stay as they were. The streaming parser is also compared
 * with a tree-based reference reader, and a forked child is killed in mid-save to see that the
 * file stays whole.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdlib>

#include <chrono>
#include <random>
#include <thread>

#include "common/CredentialForms.h"
#include "harness/TestEnvironment.h"
#include "platform/text/AnsiText.h"
#include "platform/ui/MessageBoxRecorder.h"
#include "platform/xml/XmlDocument.h"
#include "server/engine/TargetDataFile.h"
#include "tests/server/engine/TargetDataTreeReference.h"

namespace kavo::engine {
namespace {

using common::EncodeComplementHex;
using test::MakeTempDir;
using test::ReadFile;
using test::WriteFile;

// Seconds east of UTC, 32400. Passing it explicitly keeps the expected dates independent of the
// zone of the machine that runs the tests.
constexpr std::int32_t kJst = 9 * 3600;
// The root is empty because the save adds the items beneath it; the encoding declared here is the
// one the saved file gets.
const char kTemplate[] = "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<oskel/>\n";

// Item fields hold code page bytes rather than Unicode, so expected values go through the same
// conversion before they are compared.
std::string Sjis(std::u16string_view text) {
    return text::WideToAnsi(text);
}

// The saved file without the line breaks and indentation between elements.
std::string Compact(const std::string& bytes) {
    // Drops each line break together with the spaces right after it, so "</name>\n   <level>"
    // becomes "</name><level>". Spaces elsewhere stay, which keeps blanks inside a field's text
    // visible to a search.
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\n') {
            while (i + 1 < bytes.size() && bytes[i + 1] == ' ') {
                ++i;
            }
            continue;
        }
        out.push_back(bytes[i]);
    }
    return out;
}

// A file of the writer's shape around the given item elements.
std::string FileWith(const std::string& items) {
    // The items are pasted in as they are: callers must pass escaped markup whose bytes fit the
    // Shift_JIS declaration.
    return "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<oskel><targetdatas>" + items +
           "</targetdatas></oskel>";
}
std::string ItemWith(const std::string& inner) {
    // Name and target are the least an item needs to be kept by the reader. The varied part
    // follows them, so a case can leave out any other element without losing the item.
    return "<item><name>n</name><target>http://t/</target>" + inner + "</item>";
}

// GoogleTest builds a new fixture object for each test, so neither recorded boxes nor files carry
// over from one test to the next.
class TargetDataFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = MakeTempDir("data");
        templatePath = dir / "root.xml";
        dataPath = dir / "data.xml";
        // Tests that need a broken or different template overwrite this file afterwards.
        WriteFile(templatePath, kTemplate);
    }

    // Each call gives a new object, so a load made through a second call cannot lean on anything
    // an earlier save kept in memory. The objects all report to the same recorder.
    TargetDataFile File() { return TargetDataFile(boxes, templatePath, kJst); }

    // A list with one item in it, to see that failed loads leave it alone.
    ItemList Preloaded() {
        ItemList list;
        TargetItemRef keep = MakeTargetItem();
        keep->name = "keep";
        keep->targetUrl = "http://keep/";
        list.Append(keep);
        // The flag is set so that both outcomes can be seen: a failed load must leave it set, and
        // a successful one must clear it as well as drop the "keep" item.
        list.SetItemsDirty(true);
        return list;
    }

    // The reason the XML service gives for a file it cannot load.
    std::string ParserReason(const std::filesystem::path& path) {
        // Loads the same path on its own and takes the parser's wording from there, so the tests
        // do not depend on the exact text of the XML library. A file that unexpectedly loads is
        // reported here.
        xml::Document doc;
        EXPECT_FALSE(doc.Load(path));
        return Sjis(doc.LastParseError().reason);
    }

    ui::MessageBoxRecorder boxes;
    std::filesystem::path dir, templatePath, dataPath;
};

// Builds a new, equal item on each call, so tests can compare a loaded item with a fresh one
// instead of holding on to the original. The values mostly differ from what a missing element
// would read as, so a field lost on the way shows up as a mismatch.
TargetItemRef FullItem() {
    TargetItemRef item = MakeTargetItem();
    TargetItem& t = *item;
    // In Shift_JIS the second byte of 表 and of ソ is 0x5C, the code of a backslash, so handling the
    // text byte by byte could damage them. The ampersand and angle brackets need escaping in XML.
    t.name = Sjis(u"表示ソフト ~user\\の日記 & <b>");
    t.shortName = Sjis(u"ソ表");
    t.targetUrl = "http://example.jp/~user/a\\b?x=1&y=2";
    t.openUrl = Sjis(u"http://example.jp/~user/表/");
    // The file holds the level less one, so this is stored as 1 and the reader adds one again.
    t.level = 2;
    t.lastCheck = {2026, 1, 31, 23, 30, 0};
    // A missing interval reads as 120, so 0 survives only if it is really written and read.
    t.interval = 0;
    t.status = ItemStatus::TimedOut;
    // The error count is not part of the file and reads as 0; another value here would make the
    // round trip comparison fail.
    t.errorCount = 0;
    // These are two methods outside the default set. A reader that added them to the defaults
    // instead of starting from none would end up with extra flags.
    t.checkState.checkMethods = kCheckDigest | kCheckMetaTag;
    t.checkState.filterFlags = kFilterDelete | kFilterTagRemoval | kFilterGlobal;
    t.checkState.lastModified = {2025, 6, 1, 0, 0, 1};
    // At UTC+9 this is exactly midnight on 1 January 2027, so the conversion has to carry through
    // day, month and year.
    t.checkState.lastOpened = {2026, 12, 31, 15, 0, 0};
    t.checkState.size = 123456;
    t.checkState.digest = Md5Digest{{0x98500190, 0xB04FD23C, 0x7D3F96D6, 0x727FE128}};
    t.checkState.metaText = Sjis(u"更新2026/01/02");
    t.checkState.filterPattern = "<.+?>";
    t.access.Edit().userName = Sjis(u"ユーザー表");
    t.access.Edit().password = "pa\\ss~word";
    // There is no element for this flag: the reader derives it from the presence of a proxy
    // server, so it comes back as false only together with the server below.
    t.access.Edit().useDefaultProxy = false;
    t.access.Edit().proxyServer = "proxy.example.jp";
    t.access.Edit().proxyPort = 8080;
    t.access.Edit().proxyUserName = "puser";
    t.access.Edit().proxyPassword = Sjis(u"秘密ソ");
    t.cacheAddress = false;
    return item;
}

TEST_F(TargetDataFileTest, EveryFieldRoundTrips) {
    ItemList list;
    list.Append(FullItem());
    // The second item sets little beyond name and target, to show that the first item's values do
    // not leak into the next one.
    TargetItemRef plain = MakeTargetItem();
    plain->name = "plain";
    plain->targetUrl = "http://plain/";
    // Updated is the value 0, while an untouched item is written with result 1, so this status has
    // to come from the file.
    plain->status = ItemStatus::Updated;
    // Written as -1, the lowest level used here, and read back as -1 + 1 = 0.
    plain->level = 0;
    list.Append(plain);
    // Without a dirty list beforehand, finding the flag cleared after the save would prove
    // nothing.
    ASSERT_TRUE(list.ItemsDirty());

    TargetDataFile file = File();
    ASSERT_TRUE(file.Save(dataPath, list));
    EXPECT_FALSE(list.ItemsDirty());
    EXPECT_EQ(boxes.count(), 0u);

    // Shift_JIS from the template, with "~", "\" and trail bytes 0x5C kept as they are; no clear
    // password anywhere.
    const std::string bytes = Compact(ReadFile(dataPath));
    EXPECT_EQ(bytes.rfind("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>", 0), 0u);
    // The first four bytes are the two characters 表示. The whole name cannot be searched for,
    // because its ampersand and angle brackets are escaped in the file.
    EXPECT_NE(bytes.find(FullItem()->name.substr(0, 4)), std::string::npos);
    EXPECT_NE(bytes.find("/~user/a\\b?x=1&amp;y=2"), std::string::npos);
    EXPECT_EQ(bytes.find("pa\\ss~word"), std::string::npos);
    EXPECT_EQ(bytes.find(FullItem()->access->proxyPassword), std::string::npos);
    // The user name is stored in a reversible hex form, so its exact text can be predicted; the
    // passwords are checked only for being absent in the clear.
    EXPECT_NE(bytes.find("<username>" + EncodeComplementHex(FullItem()->access->userName)),
              std::string::npos);
    // UTC+9: 23:30 on 31 January is 08:30 on 1 February.
    EXPECT_NE(bytes.find("<lastcheck><date><year>2026</year><month>2</month><day>1</day>"
                         "<hour>8</hour><minute>30</minute><second>0</second></date>"),
              std::string::npos);
    EXPECT_NE(bytes.find("<md5>98500190B04FD23C7D3F96D6727FE128</md5>"), std::string::npos);

    // Loading into a list that already has an item shows that a load replaces the content: two
    // items are expected, not three.
    ItemList back = Preloaded();
    ASSERT_TRUE(file.Load(dataPath, back));
    EXPECT_FALSE(back.ItemsDirty());
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(*back[0], *FullItem());
    EXPECT_EQ(*back[1], *plain);
    // Login and proxy are kept apart only for the item that has them.
    EXPECT_TRUE(back[0]->access.allocated());
    EXPECT_FALSE(back[1]->access.allocated());
}

// Pins the exact sequence of elements for an item with nearly everything unset, so a change in the
// order or in what is left out shows up here.
TEST_F(TargetDataFileTest, WriterOmitsWhatIsEmptyInTheTableOrder) {
    ItemList list;
    TargetItemRef t = MakeTargetItem();
    t->name = "a";
    t->targetUrl = "http://a/";
    t->access.Edit().useDefaultProxy = false;  // own proxy settings but no server: no proxy element
    t->access.Edit().password = "lost";        // a password without a user name is not written
    list.Append(t);
    ASSERT_TRUE(File().Save(dataPath, list));
    // The empty short name is still written, as is the size of -1, while the open URL, dates,
    // digest, meta text, filter pattern, authorization and proxy leave no element at all.
    const std::string expected =
        "<item><name>a</name><shortname/><target>http://a/</target><level>0</level>"
        "<datas><filesize>-1</filesize></datas>"
        "<check><result>1</result><howto><modifiedsince>1</modifiedsince>"
        "<contentlen>1</contentlen></howto><interval>120</interval>"
        "<filter><flags>0</flags></filter></check>"
        "<option><ipcache>1</ipcache></option></item>";
    const std::string bytes = Compact(ReadFile(dataPath));
    EXPECT_NE(bytes.find(expected), std::string::npos) << bytes;

    ItemList back;
    ASSERT_TRUE(File().Load(dataPath, back));
    ASSERT_EQ(back.size(), 1u);
    // With no proxy element in the file, the reader falls back to the default proxy, so the flag
    // set above does not survive the trip. Nothing then differs from the defaults, and the item
    // needs no access record of its own.
    EXPECT_TRUE(back[0]->access->useDefaultProxy);
    EXPECT_EQ(back[0]->access->password, "");
    EXPECT_FALSE(back[0]->access.allocated());
}

// What the reader makes of values the writer would not produce.
TEST_F(TargetDataFileTest, ReadingRulesAndFallbacks) {
    struct Case {
        const char* name;
        std::string inner;
        // The lambdas below take auto&, which resolves to a const item here, so a check can only
        // look at the result.
        std::function<void(const TargetItem&)> check;
    };
    // Exactly 32 digits in mixed case. Removing the first gives 31, and adding an x to those gives
    // 32 characters again, so that case can be refused only for its content and not for its
    // length.
    const std::string hex32 = "0123456789abcdefFEDCBA9876543210";
    // Missing or unreadable numbers read as 0 unless a field has its own fallback. A level adds
    // one to that: missing gives 1, -1 gives 0, and a number too large is first cut to INT32_MAX,
    // where adding one must not wrap. Any nonzero method value counts as on, so the tag value 7
    // does. Filter flags keep the low 16 bits: 65537 is 0x10001 and leaves 1.
    const Case cases[] = {
        {"missing level reads 1", "", [](auto& t) { EXPECT_EQ(t.level, 1); }},
        {"level -1 reads 0", "<level>-1</level>", [](auto& t) { EXPECT_EQ(t.level, 0); }},
        {"level 1 reads 2", "<level>1</level>", [](auto& t) { EXPECT_EQ(t.level, 2); }},
        {"garbage level reads 1", "<level>high</level>", [](auto& t) { EXPECT_EQ(t.level, 1); }},
        {"huge level saturates", "<level>99999999999999999999</level>",
         [](auto& t) { EXPECT_EQ(t.level, INT32_MAX); }},
        {"missing interval reads 120", "", [](auto& t) { EXPECT_EQ(t.interval, 120); }},
        {"interval 0 stays 0", "<check><interval>0</interval></check>",
         [](auto& t) { EXPECT_EQ(t.interval, 0); }},
        {"blanks, sign and trailing junk", "<check><interval> \t-45min</interval></check>",
         [](auto& t) { EXPECT_EQ(t.interval, -45); }},
        {"huge negative interval saturates", "<check><interval>-9999999999</interval></check>",
         [](auto& t) { EXPECT_EQ(t.interval, INT32_MIN); }},
        {"missing result is Updated", "",
         [](auto& t) { EXPECT_EQ(t.status, ItemStatus::Updated); }},
        {"unknown result kept", "<check><result>42</result></check>",
         [](auto& t) { EXPECT_EQ(static_cast<int>(t.status), 42); }},
        {"missing filesize reads 0", "", [](auto& t) { EXPECT_EQ(t.checkState.size, 0); }},
        {"md5 of 31 characters", "<datas><md5>" + hex32.substr(1) + "</md5></datas>",
         [](auto& t) { EXPECT_TRUE(t.checkState.digest.IsEmpty()); }},
        {"md5 of 33 characters", "<datas><md5>" + hex32 + "0</md5></datas>",
         [](auto& t) { EXPECT_TRUE(t.checkState.digest.IsEmpty()); }},
        {"md5 not hexadecimal", "<datas><md5>" + hex32.substr(1) + "x</md5></datas>",
         [](auto& t) { EXPECT_TRUE(t.checkState.digest.IsEmpty()); }},
        {"md5 of either case", "<datas><md5>" + hex32 + "</md5></datas>",
         [](auto& t) {
             // Eight digits make one word, the first digit being the highest: "01234567" becomes
             // 0x01234567.
             EXPECT_EQ(t.checkState.digest,
                       (Md5Digest{{0x01234567, 0x89ABCDEF, 0xFEDCBA98, 0x76543210}}));
         }},
        {"metatag blanks removed", "<datas><metatag>  a b\t c\r\n d  </metatag></datas>",
         [](auto& t) { EXPECT_EQ(t.checkState.metaText, "abcd"); }},
        {"no howto keeps the default methods", "",
         [](auto& t) { EXPECT_EQ(t.checkState.checkMethods, 3); }},
        {"howto lists the methods that are on",
         "<check><howto><digest>1</digest><tag>7</tag><contentlen>0</contentlen></howto></check>",
         [](auto& t) { EXPECT_EQ(t.checkState.checkMethods, kCheckDigest | kCheckMetaTag); }},
        {"empty howto means no method", "<check><howto/></check>",
         [](auto& t) { EXPECT_EQ(t.checkState.checkMethods, 0); }},
        {"missing ipcache is off", "", [](auto& t) { EXPECT_FALSE(t.cacheAddress); }},
        {"proxy server present", "<option><proxy><server>p</server></proxy></option>",
         [](auto& t) {
             // The server element alone switches the default proxy off; a port that is not given
             // reads as 0.
             EXPECT_FALSE(t.access->useDefaultProxy);
             EXPECT_EQ(t.access->proxyServer, "p");
             EXPECT_EQ(t.access->proxyPort, 0);
         }},
        {"proxy without server uses the defaults",
         "<option><proxy><port>8080</port></proxy></option>",
         [](auto& t) {
             // The port is looked at only once a server is found, so the 8080 in the file has no
             // effect.
             EXPECT_TRUE(t.access->useDefaultProxy);
             EXPECT_EQ(t.access->proxyPort, 0);
         }},
        {"odd user name reads empty",
         "<option><authorization><username>beb</username><password>" + EncodeComplementHex("pw") +
             "</password></authorization></option>",
         [](auto& t) {
             // Three hex digits do not make whole bytes, so the name decodes to nothing. The
             // username element is there all the same, and that is what lets the password be read.
             EXPECT_EQ(t.access->userName, "");
             EXPECT_EQ(t.access->password, "pw");
         }},
        {"no user name: the password is not read",
         "<option><authorization><password>8f88</password></authorization></option>",
         [](auto& t) { EXPECT_EQ(t.access->password, ""); }},
        {"legacy hex password",
         "<option><authorization><username>bebd</username><password>" + EncodeComplementHex("old") +
             "</password></authorization></option>",
         [](auto& t) {
             // Each byte is stored as its complement in hex: 0xFF - 0x41 is 0xBE and 0xFF - 0x42
             // is 0xBD, so "bebd" is "AB".
             EXPECT_EQ(t.access->userName, "AB");
             // A password in the same complement form, without the KP1: prefix seen in the next
             // case, is still decoded.
             EXPECT_EQ(t.access->password, "old");
         }},
        {"garbage password reads empty",
         "<option><authorization><username>bebd</username><password>KP1:!!</password>"
         "</authorization></option>",
         [](auto& t) { EXPECT_EQ(t.access->password, ""); }},
        {"date in local time",
         "<check><lastcheck><date><year>2026</year><month>1</month><day>1"
         "</day><hour>8</hour><minute>59</minute><second>59</second>"
         "</date></lastcheck></check>",
         [](auto& t) {
             // 08:59:59 local time less nine hours falls on the evening before, which takes the
             // year back to 2025.
             EXPECT_EQ(t.lastCheck, (CalendarTime{2025, 12, 31, 23, 59, 59}));
         }},
        {"date of year 0 is never",
         "<datas><lastopen><date><year>0</year><month>1</month><day>1</day></date></lastopen>"
         "</datas>",
         [](auto& t) { EXPECT_FALSE(IsSet(t.checkState.lastOpened)); }},
        {"impossible date is never",
         "<datas><lastmodified><date><year>2026</year><month>13</month><day>40</day></date>"
         "</lastmodified></datas>",
         [](auto& t) { EXPECT_FALSE(IsSet(t.checkState.lastModified)); }},
        {"date missing its fields is never",
         "<datas><lastmodified><date><year>2026</year></date></lastmodified></datas>",
         [](auto& t) { EXPECT_FALSE(IsSet(t.checkState.lastModified)); }},
        {"date holder without date is never", "<datas><lastopen>2026</lastopen></datas>",
         [](auto& t) { EXPECT_FALSE(IsSet(t.checkState.lastOpened)); }},
        {"filter flags are 16 bits", "<check><filter><flags>65537</flags></filter></check>",
         [](auto& t) { EXPECT_EQ(t.checkState.filterFlags, 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(dataPath, FileWith(ItemWith(c.inner)));
        ItemList list;
        ASSERT_TRUE(File().Load(dataPath, list));
        ASSERT_EQ(list.size(), 1u);
        // Holds for every case, since no element supplies an error count.
        EXPECT_EQ(list[0]->errorCount, 0);
        c.check(*list[0]);
    }
    // Odd values are replaced quietly: none of the cases may raise a message box.
    EXPECT_EQ(boxes.count(), 0u);
}

TEST_F(TargetDataFileTest, ItemsWithoutNameOrTargetAreSkipped) {
    // Of the five elements the second and the fifth have both parts. The fourth shows that an
    // empty name counts the same as a missing one.
    WriteFile(dataPath, FileWith("<item><name>no target</name></item>" + ItemWith("") +
                                 "<item><target>http://no-name/</target></item>"
                                 "<item><name></name><target>http://empty/</target></item>"
                                 "<item><name>b</name><target>http://b/</target></item>"));
    ItemList list = Preloaded();
    ASSERT_TRUE(File().Load(dataPath, list));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->name, "n");
    EXPECT_EQ(list[1]->name, "b");

    // Another root or no targetdatas: an empty list, not a failure.
    WriteFile(dataPath, "<other><targetdatas>" + ItemWith("") + "</targetdatas></other>");
    // The list still holds the two items from the load above, so finding it empty shows that they
    // were removed.
    ASSERT_TRUE(File().Load(dataPath, list));
    EXPECT_TRUE(list.empty());
}

// The file is read as a stream: every document must give the items a look-up in its tree gives
// (the first element of each path counts, a field's text includes its descendants' text).
TEST_F(TargetDataFileTest, TheStreamReadsWhatTheTreeReads) {
    // At UTC+9 this reads as 18:04:05 on 1 January. One case puts a date with nothing but a month
    // in front of it: that first date counts, has no year, and so the field reads as never set.
    const std::string date =
        "<date><year>2026</year><month>1</month><day>2</day><hour>3</hour>"
        "<minute>4</minute><second>5</second></date>";
    const std::string sjisFile =
        "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><oskel><targetdatas>"
        "<item><name>" +
        Sjis(u"表示 ~user\\日記") +
        "</name><target>"
        "http://a/~u/</target></item></targetdatas></oskel>";
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The cases carry no expected values, because the tree reader supplies them. Its look-ups
    // follow whole paths, each on its own. In the two-proxy case the server therefore comes from
    // the second proxy, but the port is 1, from the first. Authorization differs: the element is
    // chosen first and searched alone, so a password in the second one is not picked up.
    const Case cases[] = {
        {"the first of two fields", FileWith(ItemWith("<level>1</level><level>-1</level>"))},
        {"a date in the second container",
         FileWith(ItemWith("<datas/><datas><lastopen>" + date + "</lastopen></datas>"))},
        {"only the first date counts",
         FileWith(ItemWith("<datas><lastopen><date><month>3</month></date>" + date +
                           "</lastopen></datas>"))},
        {"only the first howto counts",
         FileWith(ItemWith("<check><howto/><howto><digest>1</digest></howto></check>"))},
        {"the first authorization, its own password",
         FileWith(ItemWith("<option><authorization><username>bebd</username></authorization>"
                           "<authorization><username>bebd</username><password>8f88</password>"
                           "</authorization></option>"))},
        {"a proxy server in the second proxy",
         FileWith(ItemWith("<option><proxy><port>1</port></proxy><proxy><server>p</server>"
                           "<port>2</port></proxy></option>"))},
        {"text of nested elements, CDATA and references",
         FileWith(ItemWith("<shortname>a<b>c<i>d</i></b>&amp;<![CDATA[<x>]]>&#x3042;&#x1F600;"
                           "<!-- not text --></shortname>"))},
        {"prefixed and namespaced names",
         FileWith("<item xmlns:x=\"urn:x\"><x:name>p</x:name><name>n</name><target>t</target>"
                  "</item><item xmlns=\"urn:d\"><name>d</name><target>t</target></item>")},
        {"items off the path",
         "<oskel><item><name>a</name><target>t</target></item><targetdatas><x>" + ItemWith("") +
             "</x>" + ItemWith("<item><name>inner</name></item>") + "</targetdatas><targetdatas>" +
             ItemWith("<level>1</level>") + "</targetdatas></oskel>"},
        {"blank names and blanks between elements",
         "<oskel>\n <targetdatas>\n  <item>\n   <name> </name>\n   <target>\tt </target>\n"
         "  </item>\n </targetdatas>\n</oskel>\n"},
        {"Shift_JIS text with tilde and backslash", sjisFile},
        {"an internal entity",
         "<!DOCTYPE oskel [<!ENTITY n \"entity name\">]><oskel><targetdatas><item><name>&n;"
         "</name><target>t</target></item></targetdatas></oskel>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DataFileReadResult tree = tree_reference::ParseTargetDataWithTree(c.bytes, kJst);
        const DataFileReadResult stream = ParseTargetData(c.bytes, kJst);
        // A document the reference cannot load would give nothing to compare against, so the case
        // stops here.
        ASSERT_TRUE(tree.ok) << tree.reason;
        ASSERT_TRUE(stream.ok) << stream.reason;
        ASSERT_EQ(stream.items.size(), tree.items.size());
        // Two readers that both found nothing would otherwise agree and hide a case that tests
        // nothing.
        EXPECT_FALSE(stream.items.empty());
        for (std::size_t i = 0; i < tree.items.size(); ++i) {
            EXPECT_EQ(*stream.items[i], *tree.items[i]) << "item " << i;
        }
    }
}

TEST_F(TargetDataFileTest, BadFilesShowTheLoadMessageAndLeaveTheListAlone) {
    const std::string good = FileWith(ItemWith("<level>1</level>") + ItemWith(""));
    struct Case {
        const char* name;
        std::string bytes;
        // Left empty, it means that the expected reason is the one the XML parser gives for the
        // same file.
        std::u16string ownReason = {};  // the reader's own limit, not the parser's
    };
    // The garbage case passes its length of 5, since its first byte is zero and a plain C string
    // would end there. The huge text has 11,000,000 bytes, above the reader's limit of 10,000,000.
    // In the last case each entity from b to g repeats the one before it, so a short file stands
    // for a text that multiplies at six levels.
    const Case cases[] = {
        {"not well-formed", "<oskel><targetdatas><item><name>a</name></targetdatas></oskel>"},
        {"truncated", good.substr(0, good.size() / 2)},
        {"empty file", ""},
        {"binary garbage", std::string("\x00\xff\xfe<\x01", 5)},
        {"CP932 bytes declared UTF-8",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><oskel><targetdatas><item><name>" +
             Sjis(u"表示") + "</name><target>t</target></item></targetdatas></oskel>"},
        {"unknown encoding declared", "<?xml version=\"1.0\" encoding=\"x-no-such\"?><oskel/>"},
        {"huge text node",
         FileWith(ItemWith("<shortname>" + std::string(11'000'000, 'x') + "</shortname>")),
         u"a text of more than 10000000 bytes"},
        {"entity expansion bomb",
         "<?xml version=\"1.0\"?><!DOCTYPE oskel [<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">"
         "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
         "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
         "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
         "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">"
         "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">"
         "<!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">]>"
         "<oskel><targetdatas><item><name>&g;</name><target>t</target></item></targetdatas>"
         "</oskel>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(dataPath, c.bytes);
        const std::string reason = c.ownReason.empty() ? ParserReason(dataPath) : Sjis(c.ownReason);
        // Cleared for each case, so that the count of one below belongs to this load alone.
        boxes.Clear();
        ItemList list = Preloaded();
        EXPECT_FALSE(File().Load(dataPath, list));
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0]->name, "keep");
        EXPECT_TRUE(list.ItemsDirty());
        ASSERT_EQ(boxes.count(), 1u);
        const auto box = boxes.last();
        EXPECT_EQ(box.owner, nullptr);
        EXPECT_EQ(box.caption, Sjis(u"Oskel エラー"));
        EXPECT_EQ(box.flags, ui::MB_OK | ui::MB_ICONWARNING);
        EXPECT_EQ(box.text, Sjis(u"OskelのXMLデータの読み込みに失敗しました\n") + reason);
        // The comparison above would also hold if both reasons were empty, which would leave the
        // user without an explanation.
        EXPECT_FALSE(reason.empty());
    }

    // A missing file too.
    boxes.Clear();
    ItemList list = Preloaded();
    EXPECT_FALSE(File().Load(dir / "missing.xml", list));
    EXPECT_EQ(list.size(), 1u);
    EXPECT_EQ(boxes.last().text, DataFileLoadFailedText() + ParserReason(dir / "missing.xml"));
}

TEST_F(TargetDataFileTest, FailedSavesShowTheSaveMessageAndKeepTheOldFile) {
    ItemList list;
    list.Append(FullItem());
    // Only a marker: it is compared byte for byte after each failure and does not need to be valid
    // XML.
    WriteFile(dataPath, "previous content");

    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::filesystem::path target;
    };
    const std::filesystem::path folderInTheWay = dir / "folder.xml";
    // The subfolder makes it visible if a failing save removed or replaced the folder that stands
    // at the target path.
    std::filesystem::create_directories(folderInTheWay / "inside");
    const Case cases[] = {
        {"missing template", [&] { std::filesystem::remove(templatePath); }, dataPath},
        {"template not well-formed", [&] { WriteFile(templatePath, "<oskel>"); }, dataPath},
        {"target is a folder", [] {}, folderInTheWay},
        {"target folder missing", [] {}, dir / "no" / "such" / "data.xml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The template is restored before the case is arranged, because the first two cases remove
        // or break it. The other order would undo their setup, or leave the damage for the next
        // case.
        WriteFile(templatePath, kTemplate);
        c.arrange();
        boxes.Clear();
        list.SetItemsDirty(true);
        EXPECT_FALSE(File().Save(c.target, list));
        EXPECT_TRUE(list.ItemsDirty());
        ASSERT_EQ(boxes.count(), 1u);
        const auto box = boxes.last();
        EXPECT_EQ(box.caption, DataFileErrorCaption());
        EXPECT_EQ(box.flags, ui::MB_OK | ui::MB_ICONWARNING);
        EXPECT_EQ(box.text.rfind(Sjis(u"OskelのXMLデータの保存に失敗しました\n"), 0), 0u);
        // Longer than the fixed text means that some reason follows; its wording is left open
        // because it varies with the cause.
        EXPECT_GT(box.text.size(), DataFileSaveFailedText().size());
        // Checked even in the cases that save elsewhere, so a stray write to this path would be
        // noticed as well.
        EXPECT_EQ(ReadFile(dataPath), "previous content");
        EXPECT_TRUE(std::filesystem::exists(folderInTheWay / "inside"));
    }
    // A password that cannot be protected (no usable key) fails the save rather than being
    // left out or written in the clear.
    WriteFile(templatePath, kTemplate);
    // A plain file on the path keeps the platform folder below it from being created, so no key
    // can be stored or found there.
    WriteFile(dir / "in-the-way", "");
    const char* platformDir = std::getenv("KAVO_PLATFORM_DIR");
    // Copied into a string because the pointer from getenv may no longer be valid once setenv
    // changes the variable.
    const std::string savedPlatformDir = platformDir ? platformDir : "";
    ::setenv("KAVO_PLATFORM_DIR", (dir / "in-the-way" / "platform").c_str(), 1);
    boxes.Clear();
    EXPECT_FALSE(File().Save(dataPath, list));
    ::setenv("KAVO_PLATFORM_DIR", savedPlatformDir.c_str(), 1);
    EXPECT_TRUE(list.ItemsDirty());
    ASSERT_EQ(boxes.count(), 1u);
    EXPECT_EQ(boxes.last().text.rfind(DataFileSaveFailedText(), 0), 0u);
    EXPECT_EQ(ReadFile(dataPath), "previous content");
    // The same list and template save once the variable is put back, which shows that the failure
    // came from the key alone.
    EXPECT_TRUE(File().Save(dataPath, list));

    // The template's own parse error is the reason shown.
    WriteFile(templatePath, "<oskel>");
    boxes.Clear();
    EXPECT_FALSE(File().Save(dataPath, list));
    // A single template failure with a known parser reason, so the whole text can be compared here
    // and not just its beginning.
    EXPECT_EQ(boxes.last().text, DataFileSaveFailedText() + ParserReason(templatePath));
}

// POSIX zone strings count westwards, so JST-9 means nine hours ahead of UTC. 23:30 on 30 June
// must then be written as 08:30 on 1 July.
TEST_F(TargetDataFileTest, DatesUseTheSystemOffsetByDefault) {
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    ::setenv("TZ", "JST-9", 1);
    ItemList list;
    TargetItemRef t = MakeTargetItem();
    t->name = "a";
    t->targetUrl = "b";
    t->lastCheck = {2026, 6, 30, 23, 30, 0};
    list.Append(t);
    // No offset is passed, and the object is created only after TZ has been set, so the offset has
    // to come from the system.
    TargetDataFile file(boxes, templatePath);
    ASSERT_TRUE(file.Save(dataPath, list));
    EXPECT_NE(Compact(ReadFile(dataPath))
                  .find("<year>2026</year><month>7</month><day>1</day><hour>8</hour>"
                        "<minute>30</minute>"),
              std::string::npos);
    ItemList back;
    ASSERT_TRUE(file.Load(dataPath, back));
    EXPECT_EQ(back[0]->lastCheck, t->lastCheck);
    // An unset variable and an empty one are not the same to the C library, so an absent TZ is
    // removed again rather than set to an empty text.
    if (old) {
        ::setenv("TZ", saved.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
}

// The template shipped beside the programs gives a Shift_JIS file.
// The items are written into the template as it is: its declaration and encoding, attributes,
// comments and other content stay; a template in an encoding that changes ASCII (UTF-16) is
// still written whole.
TEST_F(TargetDataFileTest, TemplatesOfEveryShapeKeepTheirContent) {
    const std::u16string utf16 = u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><oskel/>";
    // The byte order mark for little-endian. The loop below therefore writes the low byte of each
    // unit first, so "<" becomes 3C 00.
    std::string utf16Bytes = "\xff\xfe";
    for (char16_t c : utf16) {
        utf16Bytes += static_cast<char>(c & 0xFF);
        utf16Bytes += static_cast<char>(c >> 8);
    }
    const struct {
        const char* name;
        std::string bytes;
        std::string kept;  // found in the saved file
    } cases[] = {
        {"Shift_JIS", kTemplate, "encoding=\"Shift_JIS\""},
        {"no declaration", "<oskel/>", "<oskel>"},
        {"EUC-JP", "<?xml version=\"1.0\" encoding=\"EUC-JP\"?>\n<oskel/>", "EUC-JP"},
        {"attributes, comments, other children",
         "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><!-- kept --><oskel version=\"2\">"
         "<note>n</note></oskel>",
         "<!-- kept -->"},
        {"UTF-16", utf16Bytes, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(templatePath, c.bytes);
        ItemList list;
        list.Append(FullItem());
        ASSERT_TRUE(File().Save(dataPath, list));
        const std::string saved = ReadFile(dataPath);
        EXPECT_NE(saved.find(c.kept), std::string::npos) << saved;
        ItemList back;
        ASSERT_TRUE(File().Load(dataPath, back));
        ASSERT_EQ(back.size(), 1u);
        // The fields compare equal as code page bytes even where the file uses another encoding,
        // so the text has to be converted on the way out and back again.
        EXPECT_EQ(*back[0], *list[0]);
    }
}

TEST_F(TargetDataFileTest, ShippedTemplate) {
    const char* program = std::getenv("KAVO_PROGRAM_DIR");
    // Stops the test before a path is built from a null pointer.
    ASSERT_NE(program, nullptr) << "run by CTest, which names the build's program folder";
    const std::filesystem::path shipped = std::filesystem::path(program) / "root.xml";
    ASSERT_TRUE(std::filesystem::exists(shipped));
    ItemList list;
    list.Append(FullItem());
    // Built directly instead of through File(), which would use the small template of the fixture.
    TargetDataFile file(boxes, shipped, kJst);
    ASSERT_TRUE(file.Save(dataPath, list));
    const std::string bytes = ReadFile(dataPath);
    // The stylesheet instruction comes along, so that the browser shows the file as a table.
    EXPECT_EQ(bytes.rfind("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n"
                          "<?xml-stylesheet type=\"text/xsl\" href=\"status.xsl\"?>\n<oskel>",
                          0),
              0u);
    ItemList back;
    ASSERT_TRUE(file.Load(dataPath, back));
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(*back[0], *FullItem());
}

// A process killed at any moment of a save leaves either the old file or the new one, whole.
TEST_F(TargetDataFileTest, KilledInTheMiddleOfASaveLeavesAWholeFile) {
    // One item against 400: the sizes tell afterwards which save the file came from, and the
    // larger one takes longer to write, which gives the kill more chance to land inside it.
    ItemList small;
    small.Append(FullItem());
    ItemList large;
    for (int i = 0; i < 400; ++i) {
        TargetItemRef t = FullItem();
        t->name += std::to_string(i);
        large.Append(t);
    }
    // Puts a whole file in place first, so a child killed before finishing any save still leaves
    // something that must load.
    ASSERT_TRUE(File().Save(dataPath, small));

    // The fixed seed repeats the same delays on each run, though the point a save has reached when
    // the kill arrives still varies.
    std::mt19937 random(12345);
    for (int round = 0; round < 15; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child never returns into the test framework: it either loops until it is killed or
        // leaves through _exit, which skips the cleanup that belongs to the parent.
        if (child == 0) {
            ui::MessageBoxRecorder quiet;
            TargetDataFile file(quiet, templatePath, kJst);
            // Saves until killed; a save that fails ends the child, which the parent sees.
            while (file.Save(dataPath, large) && file.Save(dataPath, small)) {
            }
            ::_exit(1);
        }
        // Waits between 5 and 64 milliseconds.
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + random() % 60));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        // A child that left by itself had a failed save, so it counts as an error even if the file
        // is whole. By this point waitpid has returned, so no process is still writing when the
        // file is read.
        ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round << ": a save in the child failed";

        // Reads without a TargetDataFile, which gives the reason for a failure directly instead of
        // through a message box.
        DataFileReadResult read = ReadTargetData(dataPath, kJst);
        ASSERT_TRUE(read.ok) << "round " << round << ": " << read.reason;
        ASSERT_TRUE(read.items.size() == small.size() || read.items.size() == large.size())
            << read.items.size();
        // Items of both lists share this URL, so the last one can be checked whichever file was
        // left, showing that the end of the file arrived too.
        EXPECT_EQ(read.items.back()->targetUrl, FullItem()->targetUrl);
    }
}

}  // namespace
}  // namespace kavo::engine
