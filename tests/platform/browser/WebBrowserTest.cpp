// The browser object as a band sees it: DWebBrowserEvents2 with their arguments and order for the
// top page and for frames, cancel flags, new windows, the calls and properties, the document as
// IDispatch and its mouse-press events.
#include <gtest/gtest.h>

#include <QTest>

#include "harness/browser/EventSink.h"
#include "platform/browser/BrowserObjects.h"
#include "platform/browser/BrowserPage.h"
#include "platform/browser/BrowserWindow.h"
#include "platform/browser/ComText.h"
#include "platform/browser/HtmlInterfaces.h"
#include "platform/browser/WebBrowser.h"
#include "platform/browser/Window.h"
#include "platform/com/IgnoreFailure.h"
#include "tests/platform/browser/BrowserTestSupport.h"

namespace kavo::browser {
namespace {

using com::ComPtr;
using com::S_OK;
using test::BrowserFixture;
using test::EventSink;
using test::WaitUntil;
using Events = DWebBrowserEvents2;

// Event arguments may point at the caller's variable, so the value is read through Deref. Anything
// that is not a string gives an empty QString: an omitted target therefore logs as "target=" with
// nothing behind it.
QString Text(const Variant* v) {
    const Variant d = v->Deref();
    return d.vt() == com::VT_BSTR ? ToQString(d.BstrValue()) : QString();
}

// COM promises the same IUnknown pointer for one object, whichever of its interfaces is asked.
// Pointers to other interfaces of one object may differ, so objects are compared through this
// function and not directly. Null, or an object that refuses the query, gives null.
com::IUnknown* Identity(com::IUnknown* object) {
    ComPtr<com::IUnknown> unknown;
    if (object == nullptr ||
        object->QueryInterface(com::IUnknown::iid, unknown.ReleaseAndGetVoidAddress()) != S_OK) {
        return nullptr;
    }
    // The local reference ends here, so the result is for comparing only. It means something just
    // as long as the caller keeps the object alive by other means.
    return unknown.Get();
}

// Any failure on the way gives "?", which no page's URL equals, so a comparison in a test fails
// with a readable value instead of following a null pointer.
QString LocationOf(com::IUnknown* frame) {
    ComPtr<IWebBrowser2> browser;
    Bstr url;
    if (frame == nullptr ||
        frame->QueryInterface(IWebBrowser2::iid, browser.ReleaseAndGetVoidAddress()) != S_OK ||
        browser->get_LocationURL(&url) != S_OK) {
        return QStringLiteral("?");
    }
    return ToQString(url);
}

// A DWebBrowserEvents2 sink on a window's browser that writes each event as a line; frames are
// "top" when the frame is the browser itself. `cancelIf` decides BeforeNavigate2's cancel flag
// by URL, `cancelWindows` NewWindow2's.
class BrowserEvents {
  public:
    // The handler captures `this`, so the object must stay where it was built until the destructor
    // has unadvised the sink. Events are recorded from Advise onward; whatever the window did
    // before is not in `lines`.
    explicit BrowserEvents(BrowserWindow* window) : browser(WebBrowser::Of(window)) {
        sink = com::MakeComObject<EventSink>(
            Events::iid,
            [this](com::DISPID id, const std::vector<Variant*>& args) { On(id, args); });
        ComPtr<com::IConnectionPoint> point;
        EXPECT_EQ(browser->FindConnectionPoint(Events::iid, point.GetAddressOf()), S_OK);
        EXPECT_EQ(point->Advise(static_cast<com::IDispatch*>(sink.Get()), &cookie), S_OK);
    }
    // Disconnects before the members go, since an event arriving later would write into a
    // destroyed `lines`. A failing Unadvise is ignored: after Quit, for one, the window behind the
    // browser is already gone.
    ~BrowserEvents() {
        ComPtr<com::IConnectionPoint> point;
        if (browser->FindConnectionPoint(Events::iid, point.GetAddressOf()) == S_OK) {
            IgnoreFailure(point->Unadvise(cookie), "on the way out of the test");
        }
    }
    // A copy would carry the same cookie and unadvise it a second time, while the sink's handler
    // still pointed at the first object.
    BrowserEvents(const BrowserEvents&) = delete;
    BrowserEvents& operator=(const BrowserEvents&) = delete;

    // The prefix is taken as a regular expression anchored at the line's start. Plain event names
    // and simple URLs work, as a dot also matches itself, but a URL with a query would not match
    // literally because of its "?".
    QStringList With(const QString& prefix) const {
        return lines.filter(QRegularExpression(QLatin1Char('^') + prefix));
    }

    ComPtr<WebBrowser> browser;
    ComPtr<EventSink> sink;
    std::uint32_t cookie = 0;
    QStringList lines;
    // Filled together with the DocumentComplete lines, so entry i belongs to the i-th such line.
    // Tests use the objects after the event has returned.
    std::vector<ComPtr<com::IUnknown>> frames;  // the frame objects of DocumentComplete, in order
    std::function<bool(const QString&)> cancelIf;
    QByteArray lastPost;  // of the last BeforeNavigate2
    QString lastHeaders;
    bool allByRef = false;
    bool cancelWindows = false;
    ComPtr<WebBrowser> openIn;  // handed back by NewWindow2 as the window to open in

  private:
    // An event may hand out another interface of the browser than IWebBrowser2, hence the
    // comparison by identity. Whatever is not the browser itself, null included, is written as
    // "frame".
    QString FrameName(Variant* arg) {
        com::IUnknown* frame = arg->Deref().UnknownValue();
        return Identity(frame) == Identity(static_cast<IWebBrowser2*>(browser.Get()))
                   ? QStringLiteral("top")
                   : QStringLiteral("frame");
    }
    // The arguments arrive in their declared order, frame or first parameter at index 0, although
    // IDispatch itself passes them last first. Text and FrameName look through references, so
    // by-value and by-reference arguments log alike.
    void On(com::DISPID id, const std::vector<Variant*>& args) {
        switch (id) {
            case Events::kBeforeNavigate2: {
                EXPECT_EQ(args.size(), 7u);
                const QString url = Text(args[1]);
                lines << QStringLiteral("BeforeNavigate2 %1 %2 target=%3")
                             .arg(FrameName(args[0]), url, Text(args[3]));
                // Worked out afresh for each BeforeNavigate2, so it describes the last one. The
                // loop starts at 1 because the frame object at index 0 is the one argument that
                // comes by value; a single other by-value argument turns the flag false.
                allByRef = true;
                for (std::size_t i = 1; i < args.size(); ++i) {
                    allByRef = allByRef && args[i]->IsByRef();
                }
                const Variant postData = args[4]->Deref();
                if (const com::SafeArray* post = postData.ArrayValue()) {
                    // Copied with an explicit length, so a zero byte inside the body would not cut
                    // it short.
                    lastPost =
                        QByteArray(post->View().data(), static_cast<qsizetype>(post->size()));
                } else {
                    // A navigation without post data must not leave the body of an earlier post
                    // behind, or a test would read it as belonging to this navigation.
                    lastPost.clear();
                }
                lastHeaders = Text(args[5]);
                // The line is already written at this point, so a cancelled navigation still shows
                // up in `lines`. The flag is set through the reference into the caller's variable,
                // and it is left untouched when nothing is to be cancelled.
                if (cancelIf && cancelIf(url)) {
                    *test::Target(args[6]) = Variant(true);
                }
                break;
            }
            case Events::kNavigateComplete2:
                lines << QStringLiteral("NavigateComplete2 %1 %2")
                             .arg(FrameName(args[0]), Text(args[1]));
                break;
            case Events::kDocumentComplete:
                lines << QStringLiteral("DocumentComplete %1 %2")
                             .arg(FrameName(args[0]), Text(args[1]));
                // Stored in the same step as the line above, which is what keeps `frames` and the
                // DocumentComplete lines in step.
                frames.emplace_back(args[0]->Deref().UnknownValue());
                break;
            case Events::kNewWindow2:
                EXPECT_EQ(args.size(), 2u);
                EXPECT_TRUE(args[0]->IsByRef());
                lines << QStringLiteral("NewWindow2");
                // Cancelling wins over `openIn`. With neither set both arguments stay as they
                // came, and the browser opens a window of its own.
                if (cancelWindows) {
                    *test::Target(args[1]) = Variant(true);
                } else if (openIn) {
                    *test::Target(args[0]) = Variant(static_cast<IWebBrowser2*>(openIn.Get()));
                }
                break;
            case Events::kDownloadBegin:
                lines << QStringLiteral("DownloadBegin");
                break;
            case Events::kDownloadComplete:
                lines << QStringLiteral("DownloadComplete");
                break;
            case Events::kTitleChange:
                lines << QStringLiteral("TitleChange ") + Text(args[0]);
                break;
            case Events::kOnQuit:
                lines << QStringLiteral("OnQuit");
                break;
            // Other events are dropped without a line, so tests that compare the whole list see
            // only the events named above.
            default:
                break;
        }
    }
};

// A window with the COM set-up on an empty page, and a sink on its browser.
struct Window {
    // The sink is attached after /empty has loaded, so `lines` starts without the events of that
    // first page. If the window does not open, both members stay null; tests check `window` before
    // they touch `events`.
    explicit Window(BrowserFixture& f) {
        InstallBrowserObjects(f.Process());
        f.Page("/empty", "<html><body></body></html>");
        window = f.OpenAndWait(f.Url("/empty"));
        if (window != nullptr) {
            events = std::make_unique<BrowserEvents>(window);
        }
    }
    // The completions are counted before the call, so one from an earlier page cannot end the
    // wait. Only the top page's DocumentComplete counts, whatever the target. A Navigate that
    // fails returns false at once without waiting.
    bool NavigateAndWait(const QUrl& url, const QString& target = {}) {
        const qsizetype before = events->With(QStringLiteral("DocumentComplete top")).size();
        // An empty Variant stands for an argument left out; the target is sent only when the
        // caller names one.
        const HRESULT hr = events->browser->Navigate(
            ToBstr(url.toString()), Variant(),
            target.isEmpty() ? Variant() : Variant(ToBstr(target)), Variant(), Variant());
        return hr == S_OK && WaitUntil([&] {
                   return events->With(QStringLiteral("DocumentComplete top")).size() > before;
               });
    }
    BrowserWindow* window = nullptr;
    std::unique_ptr<BrowserEvents> events;
};

TEST(WebBrowserTest, TopPageEventsCarryTheirArgumentsInTheOldOrder) {
    BrowserFixture f;
    f.Page("/a", "<html><head><title>A page</title></head><body>text</body></html>");
    Window w(f);
    ASSERT_NE(w.window, nullptr);
    ASSERT_TRUE(w.NavigateAndWait(f.Url("/a")));
    const QString url = f.Url("/a").toString();
    QStringList order = w.events->lines;
    // Title changes are taken out of the comparison of the order; that the right one came is
    // checked separately below.
    order.removeIf([](const QString& l) { return l.startsWith(QLatin1String("TitleChange")); });
    EXPECT_EQ(order, (QStringList{QStringLiteral("BeforeNavigate2 top %1 target=").arg(url),
                                  QStringLiteral("DownloadBegin"),
                                  QStringLiteral("NavigateComplete2 top ") + url,
                                  QStringLiteral("DownloadComplete"),
                                  QStringLiteral("DocumentComplete top ") + url}));
    EXPECT_TRUE(w.events->lines.contains(QStringLiteral("TitleChange A page")));
    // DocumentComplete of the top page comes with the browser itself.
    ASSERT_EQ(w.events->frames.size(), 1u);
    // Both sides go through Identity, since the event's pointer and the IWebBrowser2 pointer need
    // not be equal even for one object.
    EXPECT_EQ(Identity(w.events->frames[0].Get()),
              Identity(static_cast<IWebBrowser2*>(w.events->browser.Get())));

    WebBrowser& b = *w.events->browser;
    std::int32_t hwnd = 0;
    ASSERT_EQ(b.get_HWND(&hwnd), S_OK);
    // The handle comes out as a 32-bit number, and turning it back into a widget must give the
    // browser window itself, of the class that code looking for browser windows expects.
    EXPECT_EQ(WidgetOf(hwnd), w.window);
    EXPECT_EQ(WindowClass(WidgetOf(hwnd)), kBrowserWindowClass);
    Bstr text;
    ASSERT_EQ(b.get_LocationURL(&text), S_OK);
    EXPECT_EQ(ToQString(text), url);
    ASSERT_EQ(b.get_LocationName(&text), S_OK);
    EXPECT_EQ(ToQString(text), QStringLiteral("A page"));
    std::int32_t state = 0;
    ASSERT_EQ(b.get_ReadyState(&state), S_OK);
    EXPECT_EQ(state, READYSTATE_COMPLETE);
    // Starts at the opposite of the expected value, so the check passes only if get_Busy really
    // wrote its result.
    VARIANT_BOOL busy = com::VARIANT_TRUE;
    ASSERT_EQ(b.get_Busy(&busy), S_OK);
    EXPECT_EQ(busy, com::VARIANT_FALSE);

    // Scripts reach the same through IDispatch, optional arguments left out.
    Variant value;
    // -515 is the dispatch id of the HWND property; read this way it must give the same number as
    // get_HWND did.
    ASSERT_EQ(com::GetProperty(&b, -515, &value), S_OK);
    EXPECT_EQ(value.IntValue(), hwnd);
    ComPtr<com::IDispatch> document;
    ASSERT_EQ(b.get_Document(document.GetAddressOf()), S_OK);
    ASSERT_NE(document, nullptr);
    // Late binding as a script does it: the name is turned into an id, then the property is read
    // by that id.
    com::DISPID title = 0;
    ASSERT_EQ(com::GetDispId(document.Get(), u"title", &title), S_OK);
    ASSERT_EQ(com::GetProperty(document.Get(), title, &value), S_OK);
    EXPECT_EQ(ToQString(value.BstrValue()), QStringLiteral("A page"));
    const qsizetype before = w.events->With(QStringLiteral("DocumentComplete top")).size();
    ASSERT_EQ(com::CallMethod(&b, u"Navigate", {Variant(ToBstr(f.Url("/empty").toString()))}),
              S_OK);
    EXPECT_TRUE(WaitUntil(
        [&] { return w.events->With(QStringLiteral("DocumentComplete top")).size() > before; }));
}

TEST(WebBrowserTest, FramesGetObjectsOfTheirOwnAndCompleteBeforeTheTopPage) {
    BrowserFixture f;
    f.Page("/top",
           "<html><body><iframe src='/f1'></iframe><iframe name=two "
           "src='/f2'></iframe></body></html>");
    f.Page("/f1", "<html><body>one<iframe src='/inner'></iframe></body></html>");
    f.Page("/f2", "<html><head><title>Two</title></head><body>two</body></html>");
    f.Page("/inner", "<html><body>inner</body></html>");
    f.Page("/f3", "<html><body>three</body></html>");
    Window w(f);
    ASSERT_NE(w.window, nullptr);
    ASSERT_TRUE(w.NavigateAndWait(f.Url("/top")));
    BrowserEvents& e = *w.events;
    const QStringList done = e.With(QStringLiteral("DocumentComplete"));
    // Four documents load: /top, its two frames /f1 and /f2, and /inner inside /f1. That makes
    // three "frame" lines and one "top" line, which has to be the last. The order of the frames
    // among themselves is not checked.
    ASSERT_EQ(done.size(), 4) << e.lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(done.last(), QStringLiteral("DocumentComplete top ") + f.Url("/top").toString());
    EXPECT_EQ(done.filter(QStringLiteral("DocumentComplete frame")).size(), 3);
    EXPECT_EQ(e.With(QStringLiteral("NavigateComplete2 frame")).size(), 3);

    // Three distinct frame objects, each a browser of its own frame with its own document.
    std::set<com::IUnknown*> distinct;
    // The top page's line is the last of the four, so indexes 0 to 2 are the frames, and line i
    // and object i come from the same event.
    for (std::size_t i = 0; i < 3; ++i) {
        com::IUnknown* frame = e.frames[i].Get();
        distinct.insert(Identity(frame));
        const QString url = done[static_cast<qsizetype>(i)].section(QLatin1Char(' '), 2);
        EXPECT_EQ(LocationOf(frame), url);
        ComPtr<IWebBrowser2> browser;
        ASSERT_EQ(frame->QueryInterface(IWebBrowser2::iid, browser.ReleaseAndGetVoidAddress()),
                  S_OK);
        ComPtr<com::IDispatch> document;
        ASSERT_EQ(browser->get_Document(document.GetAddressOf()), S_OK);
        ComPtr<IHTMLDocument2> html;
        ASSERT_EQ(document->QueryInterface(IHTMLDocument2::iid, html.ReleaseAndGetVoidAddress()),
                  S_OK);
        Bstr docUrl;
        ASSERT_EQ(html->get_URL(&docUrl), S_OK);
        // The document must be the frame's own. Handing out the top page's document would show
        // here as the URL of /top.
        EXPECT_EQ(ToQString(docUrl), url);
    }
    EXPECT_EQ(distinct.size(), 3u);
    // None of the three may be the top browser, which would otherwise still count as a distinct
    // object.
    EXPECT_EQ(distinct.count(Identity(static_cast<IWebBrowser2*>(e.browser.Get()))), 0u);

    // A frame's own object navigates its frame.
    {
        ComPtr<IWebBrowser2> second;
        // The first entry is whichever frame finished first. The test does not depend on which one
        // that is, as it looks only at the URL loaded next and at the top page staying on /top.
        ASSERT_EQ(e.frames[0]->QueryInterface(IWebBrowser2::iid, second.ReleaseAndGetVoidAddress()),
                  S_OK);
        const qsizetype count = e.With(QStringLiteral("DocumentComplete frame")).size();
        ASSERT_EQ(second->Navigate(ToBstr(f.Url("/inner").toString()), Variant(), Variant(),
                                   Variant(), Variant()),
                  S_OK);
        ASSERT_TRUE(WaitUntil(
            [&] { return e.With(QStringLiteral("DocumentComplete frame")).size() > count; }));
        EXPECT_EQ(e.With(QStringLiteral("DocumentComplete frame")).last(),
                  QStringLiteral("DocumentComplete frame ") + f.Url("/inner").toString());
        EXPECT_EQ(w.window->Page()->url(), f.Url("/top"));
    }
    // A target that names a frame navigates that frame, not a new window.
    const std::size_t windows = f.Process().Windows().size();
    const qsizetype before = e.With(QStringLiteral("DocumentComplete frame")).size();
    // "two" is the name attribute of the second iframe in /top. Here the call goes to the top
    // browser and the target picks the frame, whereas the block above called the frame's own
    // object.
    ASSERT_EQ(e.browser->Navigate(ToBstr(f.Url("/f3").toString()), Variant(), Variant(u"two"),
                                  Variant(), Variant()),
              S_OK);
    ASSERT_TRUE(WaitUntil(
        [&] { return e.With(QStringLiteral("DocumentComplete frame")).size() > before; }));
    EXPECT_EQ(e.With(QStringLiteral("DocumentComplete frame")).last(),
              QStringLiteral("DocumentComplete frame ") + f.Url("/f3").toString());
    // An unchanged window count and no NewWindow2 together show that the name was resolved inside
    // the page.
    EXPECT_EQ(f.Process().Windows().size(), windows);
    EXPECT_TRUE(e.With(QStringLiteral("NewWindow2")).isEmpty());
}

TEST(WebBrowserTest, CancelFlagsStopNavigationsAndNewWindows) {
    BrowserFixture f;
    f.Page("/a", "<html><body>a</body></html>");
    f.Page("/blocked", "<html><body>blocked</body></html>");
    f.Page("/popup", "<html><body>popup</body></html>");
    Window w(f);
    ASSERT_NE(w.window, nullptr);
    BrowserEvents& e = *w.events;
    ASSERT_TRUE(w.NavigateAndWait(f.Url("/a")));
    const QString blocked = f.Url("/blocked").toString();
    e.cancelIf = [&](const QString& url) { return url == blocked; };
    // S_OK says only that the call was accepted. The cancel comes from the sink and is not
    // reported in the return value, so the test has to watch the events instead.
    ASSERT_EQ(e.browser->Navigate(ToBstr(blocked), Variant(), Variant(), Variant(), Variant()),
              S_OK);
    // Waiting for BeforeNavigate2 comes first: without it, the check that nothing completes could
    // pass simply because the navigation had not started yet.
    ASSERT_TRUE(WaitUntil(
        [&] { return !e.With(QStringLiteral("BeforeNavigate2 top ") + blocked).isEmpty(); }));
    EXPECT_TRUE(test::StaysFalse(
        [&] { return !e.With(QStringLiteral("NavigateComplete2 top ") + blocked).isEmpty(); },
        300));
    EXPECT_TRUE(e.With(QStringLiteral("NavigateComplete2 top ") + blocked).isEmpty());
    // The cancel has to work before anything goes out, so the server must not have seen a request
    // at all.
    EXPECT_TRUE(f.Server().RequestsFor("/blocked").empty());
    EXPECT_EQ(w.window->Page()->url(), f.Url("/a"));

    // A page's window.open: cancelled, then let through.
    e.cancelWindows = true;
    w.window->Page()->runJavaScript(QStringLiteral("window.open('/popup')"));
    // Again the event is awaited before the window count is watched, so the count is known to have
    // stayed at 1 after the cancel and not merely before it.
    ASSERT_TRUE(WaitUntil([&] { return e.With(QStringLiteral("NewWindow2")).size() == 1; }));
    EXPECT_TRUE(test::StaysFalse([&] { return f.Process().Windows().size() != 1u; }, 300));
    EXPECT_EQ(f.Process().Windows().size(), 1u);
    e.cancelWindows = false;
    w.window->Page()->runJavaScript(QStringLiteral("window.open('/popup')"));
    // A new window goes to the end of the list, so it is at index 1 here and the pop-up below at
    // index 2.
    ASSERT_TRUE(WaitUntil([&] { return f.Process().Windows().size() == 2; }));
    EXPECT_TRUE(
        WaitUntil([&] { return f.Process().Windows()[1]->Page()->url() == f.Url("/popup"); }));
    // Neither of the two expected answers, 0 and 1, so a getter that writes nothing is noticed.
    std::int32_t toolBar = -1;
    ASSERT_EQ(WebBrowser::Of(f.Process().Windows()[1])->get_ToolBar(&toolBar), S_OK);
    EXPECT_EQ(toolBar, 1);
    // One with window features is a pop-up window without toolbars.
    w.window->Page()->runJavaScript(
        QStringLiteral("window.open('/popup', 'p', 'width=300,height=200')"));
    ASSERT_TRUE(WaitUntil([&] { return f.Process().Windows().size() == 3; }));
    ASSERT_EQ(WebBrowser::Of(f.Process().Windows()[2])->get_ToolBar(&toolBar), S_OK);
    EXPECT_EQ(toolBar, 0);
}

TEST(WebBrowserTest, NewWindow2MayHandBackAWindowToOpenIn) {
    BrowserFixture f;
    f.Page("/popup", "<html><body>popup</body></html>");
    Window w(f);
    ASSERT_NE(w.window, nullptr);
    // Opened before the page asks for one, so there are two windows already. The count of 2 at the
    // end therefore means that window.open used this window and added none.
    BrowserWindow* mine = f.Process().OpenWindow();
    w.events->openIn = WebBrowser::Of(mine);
    w.window->Page()->runJavaScript(QStringLiteral("window.open('/popup')"));
    EXPECT_TRUE(WaitUntil([&] { return mine->Page()->url() == f.Url("/popup"); }));
    EXPECT_EQ(f.Process().Windows().size(), 2u);
    w.events->openIn = nullptr;
}

TEST(WebBrowserTest, Navigate2PostsDataWithHeadersAndNoReferer) {
    BrowserFixture f;
    f.Page("/a", "<html><body>a</body></html>");
    f.Page("/form", "<html><body>posted</body></html>");
    Window w(f);
    ASSERT_NE(w.window, nullptr);
    ASSERT_TRUE(w.NavigateAndWait(f.Url("/a")));
    BrowserEvents& e = *w.events;
    ASSERT_EQ(e.browser->Stop(), S_OK);
    const qsizetype before = e.With(QStringLiteral("DocumentComplete top")).size();
    // Navigate2 takes the URL as a Variant too. The two empty ones are flags and target; then come
    // the body as a byte array and the headers as one string, each header ended by CRLF.
    ASSERT_EQ(e.browser->Navigate2(Variant(ToBstr(f.Url("/form").toString())), Variant(), Variant(),
                                   Variant(com::SafeArray::FromBytes("q=%E3%81%82&x=1")),
                                   Variant(u"Content-Type: application/x-www-form-urlencoded\r\n"
                                           u"X-Kavo: yes\r\n")),
              S_OK);
    ASSERT_TRUE(
        WaitUntil([&] { return e.With(QStringLiteral("DocumentComplete top")).size() > before; }));
    // BeforeNavigate2 said what was going out, every argument but the frame by reference.
    EXPECT_EQ(e.lastPost, QByteArray("q=%E3%81%82&x=1"));
    EXPECT_TRUE(e.lastHeaders.contains(QLatin1String("X-Kavo: yes")));
    EXPECT_TRUE(e.allByRef);
    const std::vector<test::RecordedRequest> requests = f.Server().RequestsFor("/form");
    // Exactly one request: putting the post before the sink must not make it go out twice.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, QByteArray("POST"));
    EXPECT_EQ(requests[0].Header("X-Kavo").value_or(QByteArray()), QByteArray("yes"));
    // The body "q=%E3%81%82&x=1" goes out as given, not encoded again: 2 characters for "q=", 9
    // for the three escapes and 4 for "&x=1" make 15.
    EXPECT_EQ(requests[0].Header("Content-Length").value_or(QByteArray()), QByteArray("15"));
    // The window was showing /a, yet a navigation started through the object must not name that
    // page as where it came from.
    EXPECT_FALSE(requests[0].Header("Referer").has_value());
}

TEST(WebBrowserTest, FormPostsOfThePageReportTheirBodyInBeforeNavigate2) {
    BrowserFixture f;
    f.Page("/form",
           "<html><head><meta charset='utf-8'></head><body>"
           "<form id=utf method=post action='/posted'><input name=q value='検索 a&b'>"
           "<input type=submit id=go name=go value=Go></form>"
           "<form id=sjis method=post action='/posted' accept-charset='Shift_JIS'>"
           "<input name=q value='検索'></form>"
           "<form id=get action='/posted'><input name=q value=x></form></body></html>");
    f.Page("/posted", "<html><body>ok</body></html>");
    // A GET form puts its field into the URL, so its result page is registered with the query as
    // well; the posts go to plain /posted.
    f.Page("/posted?q=x", "<html><body>ok</body></html>");
    Window w(f);
    ASSERT_NE(w.window, nullptr);
    BrowserEvents& e = *w.events;
    // `body` is what both the event and the server should show. An empty one marks a form without
    // post data, for which no headers are expected either.
    struct Case {
        const char* name;
        const char* script;
        QByteArray body;
    };
    // One word, three encodings: the first character of the search text is E6 A4 9C in UTF-8, 8C
    // 9F in Shift_JIS and B8 A1 in EUC-JP. In the first case the space becomes "+" and "&" becomes
    // %26, and the clicked button adds its own "go=Go".
    const Case cases[] = {
        {"UTF-8 with the submit button", "document.getElementById('go').click()",
         "q=%E6%A4%9C%E7%B4%A2+a%26b&go=Go"},
        {"Shift_JIS by accept-charset", "document.getElementById('sjis').requestSubmit()",
         "q=%8C%9F%8D%F5"},
        {"EUC-JP by accept-charset",
         "var f = document.getElementById('sjis'); f.acceptCharset = 'EUC-JP'; f.requestSubmit()",
         "q=%B8%A1%BA%F7"},
        {"a GET form has none", "document.getElementById('get').requestSubmit()", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Loading the form again for each case undoes what the script before it changed, such as
        // acceptCharset, and its own BeforeNavigate2 empties `lastPost`.
        ASSERT_TRUE(w.NavigateAndWait(f.Url("/form")));
        // Counted after the form page has completed, so only the page that the submission leads to
        // can end the wait.
        const qsizetype before = e.With(QStringLiteral("DocumentComplete top")).size();
        w.window->Page()->runJavaScript(QString::fromLatin1(c.script));
        ASSERT_TRUE(WaitUntil(
            [&] { return e.With(QStringLiteral("DocumentComplete top")).size() > before; }));
        EXPECT_EQ(e.lastPost, c.body);
        EXPECT_EQ(e.lastHeaders.isEmpty(), c.body.isEmpty());
        if (!c.body.isEmpty()) {
            // The same bytes the engine sent.
            const std::vector<test::RecordedRequest> sent = f.Server().RequestsFor("/posted");
            // The server's list grows from case to case; the last entry is the request of this
            // one.
            ASSERT_FALSE(sent.empty());
            const QByteArray raw = sent.back().raw;
            // The headers end at the first empty line, so the body starts four bytes after the
            // place where "\r\n\r\n" is found.
            EXPECT_EQ(raw.mid(raw.indexOf("\r\n\r\n") + 4), c.body);
        }
    }
}

TEST(WebBrowserTest, UnknownTargetNameOpensANamedWindowOfTheSameProcess) {
    BrowserFixture f;
    f.Page("/a", "<html><body>a</body></html>");
    f.Page("/b", "<html><body>b</body></html>");
    Window w(f);
    ASSERT_NE(w.window, nullptr);
    BrowserEvents& e = *w.events;
    ASSERT_EQ(e.browser->Navigate(ToBstr(f.Url("/a").toString()), Variant(), Variant(u"KavoWnd1"),
                                  Variant(), Variant()),
              S_OK);
    // Checked without waiting: by the time Navigate returns, the event has been fired and the
    // window exists under its name. Only the loading of its page takes longer and is waited for.
    EXPECT_EQ(e.With(QStringLiteral("NewWindow2")).size(), 1);
    ASSERT_EQ(f.Process().Windows().size(), 2u);
    BrowserWindow* opened = f.Process().FindWindowByName(QStringLiteral("KavoWnd1"));
    ASSERT_NE(opened, nullptr);
    EXPECT_NE(opened, w.window);
    EXPECT_TRUE(WaitUntil([&] { return opened->Page()->url() == f.Url("/a"); }));
    // The name reaches that window from now on; no further window opens.
    ASSERT_EQ(e.browser->Navigate(ToBstr(f.Url("/b").toString()), Variant(), Variant(u"KavoWnd1"),
                                  Variant(), Variant()),
              S_OK);
    // Found by its name, the window opened earlier takes the new page, and the counts below stay
    // as they were: two windows, one NewWindow2.
    EXPECT_TRUE(WaitUntil([&] { return opened->Page()->url() == f.Url("/b"); }));
    EXPECT_EQ(f.Process().Windows().size(), 2u);
    EXPECT_EQ(e.With(QStringLiteral("NewWindow2")).size(), 1);
    // Cancelled by the sink: no window.
    e.cancelWindows = true;
    // A cancelled window still gives S_OK. As windows are opened within the call, the count can be
    // checked right after it.
    ASSERT_EQ(e.browser->Navigate(ToBstr(f.Url("/a").toString()), Variant(), Variant(u"KavoWnd2"),
                                  Variant(), Variant()),
              S_OK);
    EXPECT_EQ(f.Process().Windows().size(), 2u);
    // The window's own navigation does not go through the other window.
    EXPECT_NE(w.window->Page()->url(), f.Url("/b"));
}

TEST(WebBrowserTest, DocumentMouseDownReachesDocumentSinksWithButtonAndSource) {
    BrowserFixture f;
    // Without a margin and with a height of 100px, the box covers both points clicked below, (20,
    // 20) and (20, 40).
    f.Page("/box",
           "<html><body style='margin:0'><div id=box style='height:100px'>box</div></body></html>");
    Window w(f);
    ASSERT_NE(w.window, nullptr);
    ASSERT_TRUE(w.NavigateAndWait(f.Url("/box")));
    ComPtr<com::IDispatch> document;
    ASSERT_EQ(w.events->browser->get_Document(document.GetAddressOf()), S_OK);
    ComPtr<com::IConnectionPointContainer> container;
    ASSERT_EQ(document->QueryInterface(com::IConnectionPointContainer::iid,
                                       container.ReleaseAndGetVoidAddress()),
              S_OK);
    ComPtr<com::IConnectionPoint> point;
    ASSERT_EQ(container->FindConnectionPoint(HTMLDocumentEvents2::iid, point.GetAddressOf()), S_OK);
    QStringList presses;
    // The handler writes to the local `presses`, so it has to be unadvised before the test ends. A
    // failing ASSERT inside it leaves only the handler; the missing line then makes the wait below
    // fail.
    auto sink = com::MakeComObject<EventSink>(
        HTMLDocumentEvents2::iid, [&](com::DISPID id, const std::vector<Variant*>& args) {
            // Each click also has a release, but the sink is to hear of the press alone; any other
            // id fails here.
            ASSERT_EQ(id, HTMLDocumentEvents2::kOnMouseDown);
            ComPtr<IHTMLEventObj> event;
            ASSERT_EQ(args.at(0)->Deref().UnknownValue()->QueryInterface(
                          IHTMLEventObj::iid, event.ReleaseAndGetVoidAddress()),
                      S_OK);
            std::int32_t button = -1;
            ComPtr<IHTMLElement> source;
            Bstr tag, elementId;
            ASSERT_EQ(event->get_button(&button), S_OK);
            ASSERT_EQ(event->get_srcElement(source.GetAddressOf()), S_OK);
            ASSERT_NE(source, nullptr);
            // Calls into the page from inside the event answer at once.
            EXPECT_EQ(source->get_tagName(&tag), S_OK);
            EXPECT_EQ(source->get_id(&elementId), S_OK);
            // Writes button, tag and id, as in "1 DIV#box". The tag comes in capitals, as HTML
            // documents report it.
            presses
                << QStringLiteral("%1 %2#%3").arg(button).arg(ToQString(tag), ToQString(elementId));
        });
    std::uint32_t cookie = 0;
    ASSERT_EQ(point->Advise(static_cast<com::IDispatch*>(sink.Get()), &cookie), S_OK);
    // The clicks go to the widget that shows the page, so their coordinates are those of the page
    // and not of the whole window.
    QWidget* content = w.window->ContentWindow();
    ASSERT_NE(content, nullptr);
    QTest::mouseClick(content, Qt::LeftButton, {}, QPoint(20, 20));
    QTest::mouseClick(content, Qt::RightButton, {}, QPoint(20, 40));
    ASSERT_TRUE(WaitUntil([&] { return presses.size() == 2; }, 5000));
    // Buttons are numbered the old way, 1 for left and 2 for right, unlike the standard DOM, where
    // left is 0.
    EXPECT_EQ(presses, (QStringList{QStringLiteral("1 DIV#box"), QStringLiteral("2 DIV#box")}));
    EXPECT_EQ(point->Unadvise(cookie), S_OK);
}

TEST(WebBrowserTest, QuitClosesTheWindowAfterOnQuit) {
    BrowserFixture f;
    Window w(f);
    ASSERT_NE(w.window, nullptr);
    // A QPointer becomes null when its object is deleted, so the wait below sees the window really
    // destroyed and not just hidden. The plain pointer in `w` must not be used after that.
    QPointer<BrowserWindow> window = w.window;
    ASSERT_EQ(w.events->browser->Quit(), S_OK);
    ASSERT_TRUE(WaitUntil([&] { return window == nullptr; }));
    // Counted once the window is gone, so a second OnQuit sent during its destruction would show
    // too.
    EXPECT_EQ(w.events->With(QStringLiteral("OnQuit")).size(), 1);
    // The object outlives its window; calls then fail instead of reaching a dead window.
    std::int32_t hwnd = 1;
    // The reference held by `events` keeps the browser object alive, so both calls still reach it
    // and have to report the lost window themselves.
    EXPECT_EQ(w.events->browser->get_HWND(&hwnd), com::E_FAIL);
    EXPECT_EQ(w.events->browser->Refresh(), com::E_FAIL);
}

}  // namespace
}  // namespace kavo::browser
