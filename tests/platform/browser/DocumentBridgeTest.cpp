// The document model through the page bridge: collections, elements, frames, text ranges.
#include <gtest/gtest.h>

#include "platform/browser/BrowserPage.h"
#include "platform/browser/BrowserWindow.h"
#include "platform/browser/PageBridge.h"
#include "tests/platform/browser/BrowserTestSupport.h"

namespace kavo::browser {
namespace {

using test::BrowserFixture;
using test::WaitUntil;

// Drives the browser's document model through a PageBridge on pages from a local test server, and
// checks what comes back as DomValue results. Open has to run first in a test: it serves the
// markup, opens a window on it and leaves the bridge and the document's handle in the fixture,
// where Range and the test bodies pick them up. Obj and Val unwrap a result into a handle or a
// plain value and record a failure when its type is another one, so calls can be nested. Some
// changes are read back through Evaluate, which runs script in the page.
class DocumentBridgeTest : public ::testing::Test {
  protected:
    // Returns void because the ASSERT macros leave a function with a plain return.
    void Open(const QByteArray& html) {
        f.Page("/doc", html);
        window = f.OpenAndWait(f.Url("/doc"));
        ASSERT_NE(window, nullptr);
        bridge = &window->Page()->Bridge();
        // The root handle is asked for only once the page is open, since handles belong to the
        // document they came from.
        const DomValue root = bridge->Root();
        ASSERT_EQ(root.type, DomValue::Type::Object) << root.error.toStdString();
        doc = root.ref;
    }
    // Uses EXPECT, as ASSERT cannot stand in a function that returns a value; a wrong type is
    // noted along with the bridge's error text, and the ref is returned all the same.
    DomRef Obj(const DomValue& v) {
        EXPECT_EQ(v.type, DomValue::Type::Object) << "error: " << v.error.toStdString();
        return v.ref;
    }
    QVariant Val(const DomValue& v) {
        EXPECT_EQ(v.type, DomValue::Type::Value) << v.error.toStdString();
        return v.value;
    }
    QVariant Arg(const DomRef& r) { return QVariant::fromValue(r); }
    // Asks the body for a new range over its whole text. Each call gives a range of its own, so a
    // test can move one while another keeps its place.
    DomRef Range() {
        return Obj(bridge->Call(Obj(bridge->Get(doc, QStringLiteral("body"))),
                                QStringLiteral("createTextRange")));
    }

    BrowserFixture f;
    BrowserWindow* window = nullptr;
    PageBridge* bridge = nullptr;
    DomRef doc;
};

TEST_F(DocumentBridgeTest, CollectionsAndElements) {
    Open(
        "<html><body><div id=d><a href='/x'>one</a><span>s</span><a href='/y' id=second>two</a>"
        "<img src='/i.png'></div></body></html>");
    const DomRef all = Obj(bridge->Get(doc, QStringLiteral("all")));
    // The markup names seven elements: html, body, div, a, span, a and img. The parser adds a
    // head, so the count is a lower bound.
    EXPECT_GE(Val(bridge->Get(all, QStringLiteral("length"))).toInt(), 7);
    // Tag names match in either case: "a" here and "IMG" below both find their elements, while a
    // handle's own tag reads in capitals.
    const DomRef anchors = Obj(bridge->Call(all, QStringLiteral("tags"), {QStringLiteral("a")}));
    ASSERT_EQ(Val(bridge->Get(anchors, QStringLiteral("length"))).toInt(), 2);
    // Positions count from 0, so item 1 is the second link.
    const DomRef second = Obj(bridge->Call(anchors, QStringLiteral("item"), {1}));
    EXPECT_EQ(second.tag, QStringLiteral("A"));
    EXPECT_EQ(Val(bridge->Get(second, QStringLiteral("id"))).toString(), QStringLiteral("second"));
    // The href property is resolved against the page's address, while outerHTML keeps the
    // attribute as written and only adds the quotes.
    EXPECT_EQ(Val(bridge->Get(second, QStringLiteral("href"))).toString(), f.Url("/y").toString());
    EXPECT_EQ(Val(bridge->Get(second, QStringLiteral("outerHTML"))).toString(),
              QStringLiteral("<a href=\"/y\" id=\"second\">two</a>"));
    const DomRef parent = Obj(bridge->Get(second, QStringLiteral("parentElement")));
    EXPECT_EQ(Val(bridge->Get(parent, QStringLiteral("id"))).toString(), QStringLiteral("d"));
    // A width of at least 1 shows that the page has been laid out; the exact number would depend
    // on the fonts.
    EXPECT_GE(Val(bridge->Get(second, QStringLiteral("offsetWidth"))).toInt(), 1);
    // The same element comes back as the same handle.
    EXPECT_EQ(Obj(bridge->Call(all, QStringLiteral("item"), {QStringLiteral("second")})), second);
    const DomRef links = Obj(bridge->Get(doc, QStringLiteral("links")));
    EXPECT_EQ(Val(bridge->Get(links, QStringLiteral("length"))).toInt(), 2);
    // Given a number, item picks by position; given a string, as with "second" above, it picks by
    // id.
    const DomRef img =
        Obj(bridge->Call(Obj(bridge->Call(all, QStringLiteral("tags"), {QStringLiteral("IMG")})),
                         QStringLiteral("item"), {0}));
    EXPECT_EQ(Val(bridge->Get(img, QStringLiteral("src"))).toString(), f.Url("/i.png").toString());
    // Going from the document to its window and back must end at a handle equal to the first one.
    const DomRef win = Obj(bridge->Get(doc, QStringLiteral("parentWindow")));
    EXPECT_EQ(win.kind, QStringLiteral("window"));
    EXPECT_EQ(Obj(bridge->Get(win, QStringLiteral("document"))), doc);
    // Writing the markup changes the page.
    ASSERT_TRUE(
        bridge->Set(parent, QStringLiteral("innerHTML"), QStringLiteral("<b>new</b>")).Ok());
    // Read with page script instead of the bridge, so the check does not lean on the bridge's own
    // reading. The div's old links are gone, which leaves "new" as its whole text.
    EXPECT_EQ(
        bridge->Evaluate(QStringLiteral("document.getElementById('d').textContent")).toString(),
        QStringLiteral("new"));
}

TEST_F(DocumentBridgeTest, FramesOfTheSameOriginOnlyCanBeReached) {
    // A second server beside the fixture's gives its page another origin.
    test::ScriptedHttpServer other;
    ASSERT_TRUE(other.Listen());
    other.On("/foreign", test::ServerScript::Ok("<html><body>foreign</body></html>"));
    f.Page("/inner", "<html><body><p id=p>inner text</p></body></html>");
    Open("<html><body><iframe name=a src='/inner'></iframe><iframe name=b src='" +
         QByteArray::fromStdString(other.Url("/foreign")) + "'></iframe></body></html>");
    const DomRef frames = Obj(bridge->Get(doc, QStringLiteral("frames")));
    // The foreign frame counts too: it can be listed and handed out as a window, and only its
    // document is withheld.
    ASSERT_EQ(Val(bridge->Get(frames, QStringLiteral("length"))).toInt(), 2);
    const DomRef first = Obj(bridge->Call(frames, QStringLiteral("item"), {0}));
    const DomRef innerDoc = Obj(bridge->Get(first, QStringLiteral("document")));
    const DomRef body = Obj(bridge->Get(innerDoc, QStringLiteral("body")));
    EXPECT_EQ(Val(bridge->Get(body, QStringLiteral("innerText"))).toString(),
              QStringLiteral("inner text"));
    const DomRef second = Obj(bridge->Call(frames, QStringLiteral("item"), {1}));
    // The withheld document is Null, not an Error, so the call itself counts as answered.
    EXPECT_EQ(bridge->Get(second, QStringLiteral("document")).type, DomValue::Type::Null);
    // The frame elements give their addresses.
    const DomRef iframes = Obj(bridge->Call(Obj(bridge->Get(doc, QStringLiteral("all"))),
                                            QStringLiteral("tags"), {QStringLiteral("iframe")}));
    const DomRef el = Obj(bridge->Call(iframes, QStringLiteral("item"), {0}));
    EXPECT_EQ(Val(bridge->Get(el, QStringLiteral("src"))).toString(), f.Url("/inner").toString());
}

TEST_F(DocumentBridgeTest, TextRangesFindForwardAndBackwardAndPaste) {
    Open("<html><body><p>Apple pie and apple <i>tart</i>.</p><p>Last APPLE here</p></body></html>");
    DomRef r = Range();
    int found = 0;
    QStringList bookmarks;
    // A successful findText moves the range onto the match. The count of 1000000 is far beyond the
    // length of the text, so the search runs to its end, and flag 0 ignores case.
    while (Val(bridge->Call(r, QStringLiteral("findText"), {QStringLiteral("apple"), 1000000, 0}))
               .toBool()) {
        ++found;
        EXPECT_EQ(Val(bridge->Get(r, QStringLiteral("text"))).toString().toLower(),
                  QStringLiteral("apple"));
        // Kept in document order: 0 is "Apple", 1 is "apple", 2 is "APPLE". The checks below use
        // these positions.
        bookmarks << Val(bridge->Call(r, QStringLiteral("getBookmark"))).toString();
        // Moves the range to the end of the match, so that the next search starts behind it.
        bridge->Call(r, QStringLiteral("collapse"), {false});
        // Stops the loop if the search ever stays on the same match; the text holds three.
        ASSERT_LT(found, 10);
    }
    EXPECT_EQ(found, 3);
    // Case matters with flag 4.
    DomRef exact = Range();
    EXPECT_TRUE(
        Val(bridge->Call(exact, QStringLiteral("findText"), {QStringLiteral("APPLE"), 1000000, 4}))
            .toBool());
    // With case respected the first two words are passed over, so the match has the third
    // bookmark. This also needs two ranges at one place to give the same bookmark string.
    EXPECT_EQ(bookmarks.indexOf(Val(bridge->Call(exact, QStringLiteral("getBookmark"))).toString()),
              2);
    // Backward from the end finds the last one first.
    DomRef back = Range();
    // The range shrinks to its end, and the negative count then searches towards the start.
    bridge->Call(back, QStringLiteral("collapse"), {false});
    ASSERT_TRUE(
        Val(bridge->Call(back, QStringLiteral("findText"), {QStringLiteral("apple"), -1000000, 0}))
            .toBool());
    EXPECT_EQ(Val(bridge->Call(back, QStringLiteral("getBookmark"))).toString(),
              bookmarks.value(2));
    // Shrinking to the start of the match lets the next backward search reach the one before it,
    // from bookmark 2 to bookmark 1.
    bridge->Call(back, QStringLiteral("collapse"), {true});
    ASSERT_TRUE(
        Val(bridge->Call(back, QStringLiteral("findText"), {QStringLiteral("apple"), -1000000, 0}))
            .toBool());
    EXPECT_EQ(Val(bridge->Call(back, QStringLiteral("getBookmark"))).toString(),
              bookmarks.value(1));
    // A bookmark brings a range back to its place; HTML pasted over it replaces the text.
    DomRef mark = Range();
    ASSERT_TRUE(
        Val(bridge->Call(mark, QStringLiteral("moveToBookmark"), {bookmarks.value(1)})).toBool());
    EXPECT_EQ(Val(bridge->Get(mark, QStringLiteral("text"))).toString(), QStringLiteral("apple"));
    ASSERT_TRUE(
        bridge->Call(mark, QStringLiteral("pasteHTML"), {QStringLiteral("<b class=hit>apple</b>")})
            .Ok());
    EXPECT_EQ(bridge->Evaluate(QStringLiteral("document.querySelectorAll('b.hit').length")).toInt(),
              1);
    // The visible text must read as before, which shows that the paste replaced the word and did
    // not add a second one. Runs of white space are folded because innerText puts line breaks
    // between the paragraphs.
    EXPECT_EQ(
        bridge->Evaluate(QStringLiteral("document.body.innerText.replace(/\\s+/g,' ').trim()"))
            .toString(),
        QStringLiteral("Apple pie and apple tart. Last APPLE here"));
    // Moving the ends by characters, and the whole text as one unit.
    DomRef m = Range();
    // An empty range at the start of the text: moving its end by 5 gives "Apple", and moving its
    // start by 1 then leaves "pple". Both calls return how many units they moved.
    bridge->Call(m, QStringLiteral("collapse"), {true});
    EXPECT_EQ(
        Val(bridge->Call(m, QStringLiteral("moveEnd"), {QStringLiteral("character"), 5})).toInt(),
        5);
    EXPECT_EQ(Val(bridge->Get(m, QStringLiteral("text"))).toString(), QStringLiteral("Apple"));
    EXPECT_EQ(
        Val(bridge->Call(m, QStringLiteral("moveStart"), {QStringLiteral("character"), 1})).toInt(),
        1);
    EXPECT_EQ(Val(bridge->Get(m, QStringLiteral("text"))).toString(), QStringLiteral("pple"));
    // One "textedit" unit carries the end to the end of the whole text, while the start stays
    // behind the "A".
    bridge->Call(m, QStringLiteral("moveEnd"), {QStringLiteral("textedit"), 1});
    EXPECT_TRUE(
        Val(bridge->Get(m, QStringLiteral("text"))).toString().endsWith(QLatin1String("here")));
    EXPECT_TRUE(Val(bridge->Get(m, QStringLiteral("htmlText")))
                    .toString()
                    .contains(QLatin1String("<i>tart</i>")));
    // The selection's range follows select().
    ASSERT_TRUE(bridge->Call(exact, QStringLiteral("select")).Ok());
    // The range named exact still stands on "APPLE", as the paste changed only the first
    // paragraph, so the selection made from it is not empty and has the type "Text".
    const DomRef sel = Obj(bridge->Get(doc, QStringLiteral("selection")));
    EXPECT_EQ(Val(bridge->Get(sel, QStringLiteral("type"))).toString(), QStringLiteral("Text"));
    const DomRef selRange = Obj(bridge->Call(sel, QStringLiteral("createRange")));
    EXPECT_EQ(Val(bridge->Get(selRange, QStringLiteral("text"))).toString(),
              QStringLiteral("APPLE"));
}

TEST_F(DocumentBridgeTest, PageHandlersAreClearedInThePageWorld) {
    Open(
        "<html><body><p id=p>x</p><script>window.hits=0;document.onmousedown=function(){hits++;};"
        "</script></body></html>");
    // An empty QVariant stands for null here and removes the handler that the page's own script
    // had set.
    ASSERT_TRUE(bridge->Set(doc, QStringLiteral("onmousedown"), QVariant()).Ok());
    // The true asks for the page's own script world. A handler set there is not visible from
    // another world, so null read elsewhere would prove nothing.
    EXPECT_EQ(bridge->Evaluate(QStringLiteral("document.onmousedown === null"), true).toBool(),
              true);
}

TEST_F(DocumentBridgeTest, HandlesOfAnEarlierDocumentAreGone) {
    Open("<html><body><p id=p>x</p></body></html>");
    // Taken while its document is still shown; the navigation below replaces that document in the
    // same window.
    const DomRef body = Obj(bridge->Get(doc, QStringLiteral("body")));
    f.Page("/next", "<html><body>next</body></html>");
    ASSERT_TRUE(f.NavigateAndWait(window, f.Url("/next")));
    const DomValue stale = bridge->Get(body, QStringLiteral("innerHTML"));
    // The old handle must fail and not reach the new page's body by mistake.
    EXPECT_EQ(stale.type, DomValue::Type::Error);
}

}  // namespace
}  // namespace kavo::browser
