/*
 * Covers the XML document classes: loading from bytes or a file, walking and selecting nodes,
 * editing through node handles, and saving. Several tests are round trips, in which a document is
 * changed, written, loaded into a second Document and compared there. Failures take two forms:
 * Load and LoadBytes return false and fill in LastParseError, while node calls, CreateElement,
 * SelectNodes and Save throw an Error. The tests share no documents, and those that need files
 * make their own temporary folder.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "harness/TestEnvironment.h"
#include "platform/xml/XmlDocument.h"

namespace kavo::xml {
namespace {

using test::MakeTempDir;
using test::ReadFile;
using test::WriteFile;

std::string Narrow(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) {
        out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    }
    return out;
}

// "http://example.jp/~user/a\b 日本語 表示" in CP932: "~" and "\" are single ASCII bytes, and
// the trail byte of 表 (95 5C) looks like a backslash.
const std::string kSjisText =
    "http://example.jp/~user/a\\b \x93\xfa\x96\x7b\x8c\xea \x95\x5c\x8e\xa6";
// The same text as kSjisText, in UTF-16. The tests compare one with the other, so both have to
// change together, along with the UTF-8 and EUC-JP bytes in ReadsTheDeclaredEncoding.
const std::u16string kWideText = u"http://example.jp/~user/a\\b 日本語 表示";
const std::string kSjisTemplate =
    "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<oskel>\n</oskel>\n";

TEST(XmlDocument, ShiftJisDocumentRoundTripsAsCp932) {
    auto dir = MakeTempDir();
    WriteFile(dir / "root.xml", kSjisTemplate);
    Document doc;
    ASSERT_TRUE(doc.Load(dir / "root.xml")) << Narrow(doc.LastParseError().reason);
    Node datas = doc.DocumentElement().AppendChild(doc.CreateElement(u"targetdatas"));
    Node item = datas.AppendChild(doc.CreateElement(u"item"));
    // AppendChild returns the appended node, so the text can be set in the same expression.
    item.AppendChild(doc.CreateElement(u"name")).SetText(kWideText);
    // A character CP932 lacks is written as a character reference.
    item.AppendChild(doc.CreateElement(u"shortname")).SetText(u"Café ☃");
    doc.Save(dir / "data.xml");

    const std::string saved = ReadFile(dir / "data.xml");
    // The declaration keeps the name Shift_JIS although the bytes are written as CP932.
    EXPECT_EQ(saved.rfind("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>", 0), 0u) << saved;
    // Compared as raw bytes, because some Shift_JIS converters treat 5C as a yen sign and 7E as an
    // overline. A round trip through one such converter could hide the difference.
    EXPECT_NE(saved.find("<name>" + kSjisText + "</name>"), std::string::npos) << saved;

    Document again;
    ASSERT_TRUE(again.Load(dir / "data.xml")) << Narrow(again.LastParseError().reason);
    const NodeList items = again.SelectNodes(u"oskel/targetdatas/item");
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].SelectSingleNode(u"name").Text(), kWideText);
    // The characters written as references come back as the characters themselves.
    EXPECT_EQ(items[0].SelectSingleNode(u"shortname").Text(), u"Café ☃");
}

TEST(XmlDocument, ReadsTheDeclaredEncoding) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    // All four inputs spell kWideText. Encoding names match without regard to case, and a document
    // without a declaration is read as UTF-8. The bytes differ clearly: 日 is 93 FA in CP932, E6 97
    // A5 in UTF-8 and C6 FC in EUC-JP.
    const std::vector<Case> cases = {
        {"Shift_JIS", "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><a>" + kSjisText + "</a>"},
        {"lower-case shift_jis",
         "<?xml version=\"1.0\" encoding=\"shift_jis\"?><a>" + kSjisText + "</a>"},
        {"UTF-8 without declaration",
         "<a>http://example.jp/~user/a\\b \xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e "
         "\xe8\xa1\xa8\xe7\xa4\xba</a>"},
        {"EUC-JP",
         "<?xml version=\"1.0\" encoding=\"EUC-JP\"?><a>http://example.jp/~user/a\\b "
         "\xc6\xfc\xcb\xdc\xb8\xec \xc9\xbd\xbc\xa8</a>"},
    };
    for (const Case& c : cases) {
        Document doc;
        ASSERT_TRUE(doc.LoadBytes(c.bytes)) << c.name << Narrow(doc.LastParseError().reason);
        EXPECT_EQ(doc.DocumentElement().Text(), kWideText) << c.name;
    }
}

TEST(XmlDocument, LoadFailureGivesAReason) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* inReason;
        int line;
    };
    const std::vector<Case> cases = {
        {"mismatched tags", "<?xml version=\"1.0\"?>\n<oskel>\n<item></oskel>\n", "line 3", 3},
        {"empty file", "", "empty", 0},
        {"text after the root", "<a/>junk", "line 1", 1},
        {"unknown encoding", "<?xml version=\"1.0\" encoding=\"x-no-such\"?><a/>", "ncoding", 1},
        {"invalid bytes for the encoding", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>\xff</a>",
         "line 1", 1},
    };
    auto dir = MakeTempDir();
    for (const Case& c : cases) {
        WriteFile(dir / "bad.xml", c.bytes);
        Document doc;
        // Loads a good document first, so that the check at the end of the round shows that a
        // failed load does not leave the old content behind.
        ASSERT_TRUE(doc.LoadBytes("<ok/>"));
        EXPECT_FALSE(doc.Load(dir / "bad.xml")) << c.name;
        const std::string reason = Narrow(doc.LastParseError().reason);
        EXPECT_NE(reason.find(c.inReason), std::string::npos) << c.name << ": " << reason;
        if (c.line > 0) {
            EXPECT_EQ(doc.LastParseError().line, c.line) << c.name << ": " << reason;
        }
        EXPECT_FALSE(doc.DocumentElement()) << c.name;
    }
    Document doc;
    EXPECT_FALSE(doc.Load(dir / "missing.xml"));
    // For a file that cannot be read, the reason names the file.
    EXPECT_NE(Narrow(doc.LastParseError().reason).find("missing.xml"), std::string::npos);
}

TEST(XmlDocument, NeverFetchesExternalEntitiesOrDtds) {
    auto dir = MakeTempDir();
    WriteFile(dir / "secret.txt", "TOPSECRET");
    // A listening socket that a DTD or entity fetch would reach.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ASSERT_GE(listener, 0);
    // The port stays 0, so bind picks a free one; getsockname below reads it back for the address
    // used in the documents.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // From here on the kernel completes connections without waiting for accept. A fetch would
    // leave one pending in the backlog, where the accept at the end finds it even if the parser
    // has given up.
    ASSERT_EQ(::listen(listener, 8), 0);
    socklen_t len = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/x";
    const std::string file = "file://" + (dir / "secret.txt").string();

    // Each document tries another way out: entities naming a file URL, a plain path and a network
    // address, an external DTD, parameter entities for both kinds of address, and an XInclude
    // element.
    const std::vector<std::string> documents = {
        "<!DOCTYPE a [<!ENTITY x SYSTEM \"" + file + "\">]><a>&x;</a>",
        "<!DOCTYPE a [<!ENTITY x SYSTEM \"" + (dir / "secret.txt").string() + "\">]><a>&x;</a>",
        "<!DOCTYPE a [<!ENTITY x SYSTEM \"" + url + "\">]><a>&x;</a>",
        "<!DOCTYPE a SYSTEM \"" + url + "\"><a>&x;</a>",
        "<!DOCTYPE a [<!ENTITY % p SYSTEM \"" + url + "\"> %p;]><a/>",
        "<!DOCTYPE a [<!ENTITY % p SYSTEM \"" + file + "\"> %p;]><a/>",
        "<a xmlns:xi=\"http://www.w3.org/2001/XInclude\"><xi:include href=\"" + file +
            "\" parse=\"text\"/></a>",
    };
    for (const std::string& bytes : documents) {
        Document doc;
        // Both settings ask for external content, and the rule has to hold even with them on.
        doc.SetValidateOnParse(true);
        doc.SetResolveExternals(true);
        // Whether such a document loads or is refused is left open. If it loads, neither its text
        // nor its saved form may contain the file's content.
        if (doc.LoadBytes(bytes)) {
            EXPECT_EQ(Narrow(doc.DocumentElement().Text()).find("TOPSECRET"), std::string::npos)
                << bytes;
            EXPECT_EQ(doc.SaveToBytes().find("TOPSECRET"), std::string::npos) << bytes;
        }
    }
    // The socket is non-blocking, so with no connection pending accept returns -1 at once instead
    // of hanging the test.
    EXPECT_LT(::accept(listener, nullptr, nullptr), 0) << "a document reached the network";
    ::close(listener);
}

TEST(XmlDocument, EntityExpansionIsBounded) {
    std::string bytes = "<!DOCTYPE lolz [<!ENTITY lol0 \"lollollollollollollollollollol\">";
    // Each level refers ten times to the one below: lol1 is ten copies of lol0, lol2 a hundred,
    // and lol9 a thousand million, all from less than a kilobyte of input.
    for (int i = 1; i <= 9; ++i) {
        bytes += "<!ENTITY lol" + std::to_string(i) + " \"";
        for (int j = 0; j < 10; ++j) {
            bytes += "&lol" + std::to_string(i - 1) + ";";
        }
        bytes += "\">";
    }
    bytes += "]><lolz>&lol9;</lolz>";
    const auto start = std::chrono::steady_clock::now();
    Document doc;
    EXPECT_FALSE(doc.LoadBytes(bytes));
    EXPECT_FALSE(doc.LastParseError().reason.empty());
    // The time limit shows that the document is refused early, not after the expansion has been
    // carried out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(XmlDocument, SelectsWalksAndReadsNodes) {
    Document doc;
    ASSERT_TRUE(doc.LoadBytes(
        "<searchengine>\n"
        "  <search class=\"News &amp; more\"><item><name>A</name></item><hr/></search>\n"
        "  <!-- note -->\n"
        "  <item><name>B<b>old</b> &#x65E5;<![CDATA[<x>]]></name><key></key></item>\n"
        "  <search class=\"\"/><item><name>C</name></item><vr/>\n"
        "</searchengine>"));
    const Node root = doc.SelectSingleNode(u"searchengine");
    ASSERT_TRUE(root);
    EXPECT_EQ(root, doc.DocumentElement());

    std::u16string tags;
    for (const Node& child : root.ChildNodes()) {
        tags += child.TagName() + u",";
    }
    // The blanks and line breaks between the elements are not listed as children, while the
    // comment is, under the name "#comment".
    EXPECT_EQ(tags, u"search,#comment,item,search,item,vr,");

    // Each step of a path goes down exactly one level. The item holding A sits inside a search
    // element, so it is not among these two.
    const NodeList items = doc.SelectNodes(u"searchengine/item");
    ASSERT_EQ(items.size(), 2u);
    // Text joins all text below the node in document order: "B", then "old" from the nested
    // element, a blank, the reference for 日, and the CDATA content taken literally.
    EXPECT_EQ(items[0].SelectSingleNode(u"name").Text(), u"Bold 日<x>");
    EXPECT_EQ(items[1].SelectSingleNode(u"name").Text(), u"C");
    EXPECT_EQ(doc.SelectNodes(u"searchengine/search/item/name").size(), 1u);
    // From the document, a leading slash changes nothing: either way the first step names the root
    // element.
    EXPECT_EQ(doc.SelectNodes(u"/searchengine/search").size(), 2u);

    const Node key = items[0].SelectSingleNode(u"key");
    ASSERT_TRUE(key);
    // An element that is there but empty gives empty text, while the missing href below gives an
    // empty node. Callers can tell the two apart.
    EXPECT_EQ(key.Text(), u"");
    EXPECT_FALSE(items[0].SelectSingleNode(u"href"));
    EXPECT_TRUE(doc.SelectNodes(u"searchengine/nothing/item").empty());

    // From a node, the path starts with its children, so the root's own name is left out.
    const NodeList groups = root.SelectNodes(u"search");
    EXPECT_EQ(groups[0].Attribute(u"class"), std::optional<std::u16string>(u"News & more"));
    EXPECT_EQ(groups[1].Attribute(u"class"), std::optional<std::u16string>(u""));
    // A missing attribute is nullopt, unlike the empty class value above.
    EXPECT_EQ(items[0].Attribute(u"class"), std::nullopt);

    Document prefixed;
    ASSERT_TRUE(prefixed.LoadBytes("<a xmlns:p=\"urn:x\"><p:b/><b/><pb/></a>"));
    // Steps compare the name as written, prefix included, so p:b, b and pb are three different
    // names and each path finds one element.
    EXPECT_EQ(prefixed.SelectNodes(u"a/p:b").size(), 1u);
    EXPECT_EQ(prefixed.SelectNodes(u"a/b").size(), 1u);
    EXPECT_EQ(prefixed.SelectSingleNode(u"a/p:b").TagName(), u"p:b");

    // Names are case-sensitive; paths other than element names are refused.
    EXPECT_FALSE(doc.SelectSingleNode(u"SearchEngine"));
    for (const std::u16string path : {u"", u"a//b", u"a/", u"a[1]", u"@class", u"*"}) {
        // A refused path throws, because an empty list already means that a valid path matched
        // nothing.
        EXPECT_THROW((void)doc.SelectNodes(path), Error) << Narrow(path);
    }
}

TEST(XmlDocument, SetTextStoresExactlyThatText) {
    Document doc;
    ASSERT_TRUE(doc.LoadBytes("<oskel><name>old<b>child</b></name></oskel>"));
    Node name = doc.SelectSingleNode(u"oskel/name");
    const Node child = name.SelectSingleNode(u"b");
    name.SetText(u"a&b <c> \"d\" ]]> \r\n\t\x01\x1f\xfffe end\xd800");
    EXPECT_EQ(child.TagName(), u"b");  // a handle to a replaced child stays usable
    const std::string bytes = doc.SaveToBytes();

    Document again;
    ASSERT_TRUE(again.LoadBytes(bytes)) << bytes;
    // The control characters 01 and 1F and the code FFFE are not allowed in XML 1.0 and are
    // dropped, and the lone surrogate becomes U+FFFD. The CR survives only because it is not saved
    // as a bare byte: a parser turns CR LF into a single LF.
    EXPECT_EQ(again.SelectSingleNode(u"oskel/name").Text(), u"a&b <c> \"d\" ]]> \r\n\t end\xfffd");
    // The whole text comes back as one child node, not split at the escaped characters.
    ASSERT_EQ(again.SelectSingleNode(u"oskel/name").ChildNodes().size(), 1u);

    // Setting empty text leaves no children at all, not even an empty text node.
    name.SetText(u"");
    EXPECT_TRUE(name.ChildNodes().empty());
}

TEST(XmlDocument, FailingCallsRaiseErrors) {
    Document doc;
    // A template without a document element: the save procedure's first append fails.
    EXPECT_FALSE(doc.DocumentElement());
    try {
        // DocumentElement gives an empty node here, and AppendChild on it throws. A try block is
        // used so that the description can be read as well.
        doc.DocumentElement().AppendChild(doc.CreateElement(u"targetdatas"));
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_FALSE(e.Description().empty());
    }
    EXPECT_THROW(doc.CreateElement(u"bad name"), Error);
    EXPECT_THROW(doc.CreateElement(u""), Error);
    // A default-made node stands for nothing, so reading it throws instead of giving empty text.
    EXPECT_THROW(Node().Text(), Error);
    EXPECT_THROW(Node().SetText(u"x"), Error);

    ASSERT_TRUE(doc.LoadBytes("<a><b/></a>"));
    Node a = doc.DocumentElement();
    Node b = a.SelectSingleNode(u"b");
    // a is the parent of b, so this would close a cycle, as would appending b to itself.
    EXPECT_THROW(b.AppendChild(a), Error);
    EXPECT_THROW(b.AppendChild(b), Error);
    Document other;
    ASSERT_TRUE(other.LoadBytes("<z/>"));
    // An element can be appended only within the document that created it.
    EXPECT_THROW(a.AppendChild(other.CreateElement(u"c")), Error);

    // Moving an element keeps the tree whole.
    Node c = b.AppendChild(doc.CreateElement(u"c"));
    // c already has a parent, so appending it moves it: a ends up with b and c, and b with
    // nothing.
    a.AppendChild(c);
    EXPECT_EQ(a.ChildNodes().size(), 2u);
    EXPECT_TRUE(b.ChildNodes().empty());

    auto dir = MakeTempDir();
    try {
        doc.Save(dir / "no-such-folder" / "data.xml");
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_FALSE(e.Description().empty());
    }
}

TEST(XmlDocument, SaveReplacesTheFileWithTheWholeDocument) {
    auto dir = MakeTempDir();
    // The old content is far longer than the new. Writing over it without cutting the file would
    // leave a tail of x, which the size check at the end catches.
    WriteFile(dir / "data.xml", std::string(100000, 'x'));
    auto doc = CreateDocument();
    ASSERT_TRUE(doc->LoadBytes("<oskel/>"));
    doc->DocumentElement().AppendChild(doc->CreateElement(u"targetdatas"));
    doc->Save(dir / "data.xml");
    const std::string saved = ReadFile(dir / "data.xml");
    // The input had no declaration, so the saved file gets one that names no encoding.
    EXPECT_EQ(saved.rfind("<?xml version=\"1.0\"?>\n<oskel>", 0), 0u) << saved;
    EXPECT_NE(saved.find("<targetdatas/>"), std::string::npos) << saved;
    EXPECT_LT(saved.size(), 100u);
}

}  // namespace
}  // namespace kavo::xml
