// Pop-up suppression of a toolbar in a real browser window: windows a page opens by itself are
// suppressed and counted, those the user's click opens are allowed, other programs switch it off
// for one window, the allow commands let a page's windows through, and the page's own mouse
// presses reach the document sink.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "platform/browser/BrowserPage.h"
#include "platform/browser/BrowserWindow.h"
#include "platform/browser/ContentWindow.h"
#include "platform/browser/DiscardedWindows.h"
#include "platform/browser/WebBrowser.h"
#include "platform/browser/Window.h"
#include "platform/profile/Profile.h"
#include "platform/text/AnsiText.h"
#include "platform/ui/MessageBoxRecorder.h"
#include "platform/ui/Services.h"
#include "platform/ui/System.h"
#include "platform/ui/WindowFinder.h"
#include "tests/toolbar/band/ToolBarInBrowser.h"
#include "toolbar/band/ContentWindowHook.h"
#include "toolbar/band/Menu207.h"
#include "toolbar/band/ToolBarMessages.h"
#include "toolbar/band/TovelModule.h"
#include "toolbar/band/TovelProcess.h"
#include "toolbar/pagetools/DocEventSink.h"
#include "toolbar/pagetools/DocumentConnections.h"
#include "toolbar/pagetools/LinkListDialog.h"
#include "toolbar/pagetools/PageMenuSteps.h"
#include "toolbar/pagetools/PageSelection.h"
#include "toolbar/pagetools/PopupSteps.h"
#include "toolbar/pagetools/PopupSuppression.h"

namespace kavo::pagetools {
namespace {

using test::WaitUntil;

// The counter of the search bar's place, as the toolbar sets it.
struct Counter {
    bool on = true;
    int count = 0;
};

class CountingSearchBar final : public tovel::SearchBarPort {
  public:
    // The widget is a child of the toolbar, so Qt deletes it along with its parent and the raw
    // pointer is not freed here. The counter is the caller's and has to outlive this object.
    CountingSearchBar(QWidget* toolbar, Counter& counter)
        : widget_(new QWidget(toolbar)), counter_(counter) {}
    QWidget* Widget() override { return widget_; }
    int TotalWidth() const override { return 0; }
    void SetBrowser(browser::IWebBrowser2*) override {}
    // Setting the indicator also zeroes the count, whether it goes on or off. Counting only ever
    // adds, so this is what makes the number start again when a new top-level page arrives.
    void SetPopupIndicator(bool on) override {
        counter_.on = on;
        counter_.count = 0;
    }
    void CountSuppressedPopup() override { ++counter_.count; }

  private:
    QWidget* widget_;
    Counter& counter_;
};

// The window is opened from onload, without any press or key, which makes it the plain case for
// suppression.
const QByteArray kLoadOpens =
    "<html><body onload=\"window.open('/popup')\">opens a window at load</body></html>";
// The tests click by height, so the layout matters. With the body margin gone and the usual 16
// pixel paragraph margins, the rows lie at 0-40 (scripted), 40-80 (span), 96-136 (plain text),
// 152-192 (script link) and 192-232 (opens later). Clicks at 20, 60, 100 and 210 therefore hit the
// first, second, third and fifth. Changing a height or adding a row moves those targets.
const QByteArray kLinks =
    "<html><body style='margin:0'>"
    "<a id=scripted href='#' onclick=\"window.open('/popup'); return false;\" "
    "style='display:block;height:40px'>scripted</a>"
    "<a href='#' onclick=\"window.open('/popup'); return false;\" "
    "style='display:block;height:40px'><span id=inner>text in a span</span></a>"
    "<p id=plain style='height:40px' onmousedown='window.warm = 1'>plain text</p>"
    "<a id=script href=\"javascript:window.open('/popup');void(0)\" "
    "style='display:block;height:40px'>script link</a>"
    "<a id=later href='#' onclick=\"setTimeout(function () { window.open('/popup'); "
    "document.title = 'later'; }, 300); return false;\" "
    "style='display:block;height:40px'>opens later</a>"
    "</body></html>";

// SetUp only prepares pages and the message box recorder; each test calls Open itself and then
// navigates with Go. Suppression shows in three places that the tests compare: the number of
// browser windows, the counter behind the search bar, and the last rule the decision used.
class PopupBrowserTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Message boxes are recorded instead of shown, so the allow commands cannot stop a test
        // waiting for an answer. The earlier service is put back in TearDown, while the recorder
        // still exists.
        previous_ = ui::SetMessageBoxService(&boxes_);
        t_.Page("/popup", "<html><body>popup</body></html>");
        t_.Page("/start", "<html><body>start</body></html>");
        t_.Page("/load", kLoadOpens);
        t_.Page("/links", kLinks);
        // The title is set after the loop, so "looped" tells that the script has made all 300
        // calls.
        t_.Page("/loop",
                "<html><body onload=\"for (let i = 0; i < 300; ++i) window.open('/popup');"
                "document.title = 'looped'\">loop</body></html>");
        t_.Page("/framed", "<html><body><iframe src='/load'></iframe></body></html>");
        t_.Page("/quiet",
                "<html><body><a href='/a'>a</a><a href='http://other.example/b'>b</a>"
                "<a href='/c'>c</a></body></html>");
    }
    void TearDown() override { ui::SetMessageBoxService(previous_); }

    // A toolbar with the pop-up rules and the page menu, on a window that shows /start.
    void Open() {
        tovel::ToolBarParts parts;
        // The factory runs when the toolbar is made and hands it a bar that writes into the
        // fixture's counter, where the tests can read it.
        parts.searchBar = [this](tovel::CKavoToolBar& toolbar) {
            return std::make_unique<CountingSearchBar>(&toolbar, counter_);
        };
        parts.pageTools = {&MakePopupSteps, &MakePageMenuSteps};
        // The steps and the decision for new windows are passed separately; the tests need both,
        // one for the page events and commands, the other for the verdict on a window.
        parts.newWindow = &DecideNewWindow;
        ASSERT_TRUE(t_.Open("/start", std::move(parts)));
    }
    bool Go(const char* path) {
        return t_.Browser().NavigateAndWait(t_.Window(), t_.Browser().Url(path));
    }
    // Counts the windows of the whole browser process, so tests compare with a number taken just
    // before and not with a fixed one.
    std::size_t Windows() { return t_.Browser().Process().Windows().size(); }
    // Looked up again at each use instead of being kept, so a click goes to the content window
    // that is there now.
    QWidget* Content() {
        return browser::FindDescendant(t_.Window(), browser::kContentWindowClass);
    }
    // Clicks at `y` in the page once the toolbar hooked the content window and the page is drawn.
    void ClickAt(int y) { QTest::mouseClick(Content(), Qt::LeftButton, {}, QPoint(30, y)); }
    // Brings the page to where a click counts: hooked, laid out, then answering to the mouse. It
    // depends on /links, whose plain paragraph sets window.warm on a mouse press, so call it only
    // after that page is loaded.
    void WarmUp() {
        // The toolbar has hooked the window the page is drawn in.
        ASSERT_TRUE(WaitUntil([&] { return tovel::IsContentWindowHooked(Content()); }));
        ASSERT_TRUE(WaitUntil([&] {
            return t_.Evaluate(QStringLiteral("document.elementFromPoint(10, 10) ? 1 : 0"))
                       .toInt() == 1;
        }));
        // The engine drops clicks that come before its first frame is up.
        ASSERT_TRUE(WaitUntil([&] {
            // Repeated until one press gets through, each try waiting up to 300 ms. The plain
            // paragraph is used because it opens no window and so leaves count and window number
            // alone.
            ClickAt(100);
            return WaitUntil(
                [&] { return t_.Evaluate(QStringLiteral("window.warm")).toInt() == 1; }, 300);
        }));
    }

    ui::MessageBoxRecorder boxes_;
    ui::MessageBoxService* previous_ = nullptr;
    // Declared before the toolbar's browser below, so it is destroyed after it; the search bar
    // holds a reference to it.
    Counter counter_;
    test::ToolBarInBrowser t_;
};

TEST_F(PopupBrowserTest, AWindowOpenedAtLoadIsSuppressedAndCounted) {
    Open();
    const std::size_t before = Windows();
    ASSERT_TRUE(Go("/load"));
    // The report of the suppressed window may come after the navigation is finished, hence the
    // wait instead of a direct check.
    ASSERT_TRUE(WaitUntil([&] { return counter_.count == 1; }));
    EXPECT_TRUE(counter_.on);
    EXPECT_EQ(PopupSuppressionOf(t_.ToolBar())->LastRule(), NewWindowRule::Suppressed);
    EXPECT_EQ(Windows(), before);
    // The next top-level page starts the count again.
    ASSERT_TRUE(Go("/start"));
    EXPECT_EQ(counter_.count, 0);
}

TEST_F(PopupBrowserTest, AWindowOpenedByAFrameAtLoadIsSuppressed) {
    Open();
    const std::size_t before = Windows();
    ASSERT_TRUE(Go("/framed"));
    ASSERT_TRUE(WaitUntil([&] { return counter_.count == 1; }));
    EXPECT_EQ(Windows(), before);
    // The page and its frame have a sink each; the next page leaves both.
    EXPECT_EQ(PopupSuppressionOf(t_.ToolBar())->Connections().Size(), 2u);
    ASSERT_TRUE(Go("/start"));
    EXPECT_EQ(PopupSuppressionOf(t_.ToolBar())->Connections().Size(), 1u);
}

TEST_F(PopupBrowserTest, HundredsOfWindowsFromALoopAreAllSuppressed) {
    Open();
    const std::size_t before = Windows();
    ASSERT_TRUE(Go("/loop"));
    ASSERT_TRUE(WaitUntil([&] { return t_.Title() == QStringLiteral("looped"); }));
    // The title only proves that the script ended. The reports may still be on their way, so the
    // count is waited for as well, and it must reach exactly the loop's 300.
    ASSERT_TRUE(WaitUntil([&] { return counter_.count == 300; })) << counter_.count;
    EXPECT_EQ(Windows(), before);
}

// The engine has made every window of the loop in the page's renderer; closing them all at once
// kept the page from answering for half a minute. They are closed one at a time instead, and
// none of them loads its address.
TEST_F(PopupBrowserTest, ThePageAnswersSoonAfterALoopOfWindows) {
    Open();
    ASSERT_TRUE(Go("/loop"));
    ASSERT_TRUE(WaitUntil([&] { return counter_.count == 300; })) << counter_.count;
    // A trivial script is used as a round trip to the page: the answer 2 arrives only if the page
    // is responding, here within five seconds.
    EXPECT_TRUE(WaitUntil([&] { return t_.Evaluate(QStringLiteral("1 + 1")).toInt() == 2; }, 5000));
    const browser::DiscardedWindows& discarded = t_.Window()->Page()->Discarded();
    // Fewer than 300 held windows means that closing has begun; the test does not wait for all of
    // them to go.
    EXPECT_TRUE(WaitUntil([&] { return discarded.Held() < 300; }));
    // While the rest are closed, the page keeps answering.
    for (int i = 0; i < 3 && discarded.Held() > 0; ++i) {
        EXPECT_EQ(t_.Evaluate(QStringLiteral("1 + 1")).toInt(), 2);
    }
    // The server saw no request for /popup, so the discarded windows were closed without loading
    // their page.
    EXPECT_TRUE(t_.Browser().Server().RequestsFor("/popup").empty());
}

TEST_F(PopupBrowserTest, ClicksOnLinksOpenTheirWindowsAndTheCountStays) {
    Open();
    ASSERT_TRUE(Go("/links"));
    WarmUp();
    const struct {
        const char* name;
        int y;
    } clicks[] = {{"a link with onclick", 20}, {"text in a span inside a link", 60}};
    for (const auto& c : clicks) {
        SCOPED_TRACE(c.name);
        // Taken anew for each link, as the window opened by the previous click is still there.
        const std::size_t before = Windows();
        ClickAt(c.y);
        ASSERT_TRUE(WaitUntil([&] { return Windows() == before + 1; }, 10000))
            << "counted " << counter_.count << " rule "
            << static_cast<int>(PopupSuppressionOf(t_.ToolBar())->LastRule());
        EXPECT_EQ(PopupSuppressionOf(t_.ToolBar())->LastRule(), NewWindowRule::UserAction);
        // The mark left by the click is used up by the window it let through, so it cannot excuse
        // a later one.
        EXPECT_FALSE(t_.ToolBar().Page().userClick);
    }
    EXPECT_EQ(counter_.count, 0);
    // A window the click's handler asks for from a timer, after the button is up again.
    ClickAt(210);
    // The title is set in the same timer callback, right after window.open, so it shows that the
    // delayed call was made. It comes 300 ms after the click and is counted as suppressed.
    ASSERT_TRUE(WaitUntil([&] { return t_.Title() == QStringLiteral("later"); }));
    ASSERT_TRUE(WaitUntil([&] { return counter_.count == 1; }));
    // Back to zero, so that the next wait for 1 can only be met by the call made without a click.
    counter_.count = 0;
    // Without a click, the same call is suppressed.
    const std::size_t before = Windows();
    t_.Evaluate(QStringLiteral("window.open('/popup')"));
    ASSERT_TRUE(WaitUntil([&] { return counter_.count == 1; }));
    EXPECT_EQ(Windows(), before);
}

TEST_F(PopupBrowserTest, AJavascriptLinkMayOpenAWindow) {
    Open();
    ASSERT_TRUE(Go("/links"));
    WarmUp();
    // Reached with the keyboard, so that no mouse press lets the window through.
    const std::size_t before = Windows();
    // Return follows the focused link, so the javascript address is run as a navigation and no
    // button is involved.
    t_.Evaluate(QStringLiteral("document.getElementById('script').focus()"));
    QTest::keyClick(Content(), Qt::Key_Return);
    ASSERT_TRUE(WaitUntil([&] { return Windows() == before + 1; }, 10000))
        << "counted " << counter_.count;
    // The window passes under the same rule as a clicked link, and the mark for the script
    // navigation is cleared again, like the click's.
    EXPECT_EQ(PopupSuppressionOf(t_.ToolBar())->LastRule(), NewWindowRule::UserAction);
    EXPECT_FALSE(t_.ToolBar().Page().scriptNavigation);
    EXPECT_EQ(counter_.count, 0);
}

TEST_F(PopupBrowserTest, TheDocumentSinkSeesPressesOnLinksAndThePagesOwnPresses) {
    Open();
    ASSERT_TRUE(Go("/links"));
    WarmUp();
    // A sink of the test's own on the page's document, beside the toolbar's.
    std::vector<bool> seen;
    DocumentConnections connections;
    // The callback receives true for a user's press on a link and false for a press made by the
    // page's script, and is not called for a press elsewhere.
    const auto sink =
        DocEventSink::Create([&](bool on) { seen.push_back(on); }, tovel::TovelModule());
    auto browser = browser::WebBrowser::Of(t_.Window());
    // A cookie of zero would mean that the sink was not connected, and the cases below would then
    // wait for reports that cannot come.
    ASSERT_NE(connections
                  .Attach(static_cast<browser::IWebBrowser2*>(browser.Get()),
                          static_cast<com::IDispatch*>(sink.Get()))
                  ->cookie,
              0u);
    // Each case pairs a press with the exact list of reports it must cause; an empty list means
    // that silence is expected.
    const struct {
        const char* name;
        std::function<void()> press;
        std::vector<bool> seen;
    } cases[] = {
        {"text in a span inside a link", [&] { ClickAt(60); }, {true}},
        {"plain text", [&] { ClickAt(100); }, {}},
        {"a press the page makes itself",
         [&] {
             // An event sent with dispatchEvent is not a user's press, even on a link. It must be
             // reported as false, or a page could allow its own windows this way.
             t_.Evaluate(
                 QStringLiteral("document.getElementById('scripted').dispatchEvent("
                                "new MouseEvent('mousedown', {bubbles: true}))"));
         },
         {false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        seen.clear();
        // Reset because WarmUp has already set it; afterwards a 1 proves that this case's press
        // reached the paragraph.
        t_.Evaluate(QStringLiteral("window.warm = 0"));
        c.press();
        // The page's own mouse-down report travels on the same channel: it marks the end.
        ASSERT_TRUE(WaitUntil([&] {
            // Where reports are expected, wait until enough have come. For plain text nothing will
            // come, so this part may pass at once and the arrival of the press is awaited
            // separately.
            return c.seen.empty() ? t_.ToolBar().Page().userClick == false && seen.empty()
                                  : seen.size() >= c.seen.size();
        }));
        if (c.seen.empty()) {
            // Give the press time to arrive; a press on plain text still leaves no mark.
            ASSERT_TRUE(
                WaitUntil([&] { return t_.Evaluate(QStringLiteral("window.warm")).toInt() == 1; }));
            // Runs events still queued, so a report that should not exist would land in the list
            // before it is compared.
            QApplication::processEvents();
        }
        EXPECT_EQ(seen, c.seen);
    }
    // Disconnects while the list that the callback writes to is still in scope.
    connections.DetachAll();
    EXPECT_EQ(connections.Size(), 0u);
}

TEST_F(PopupBrowserTest, TheTemporaryOffMessageLetsOneWindowThrough) {
    Open();
    // The message number is kept by the process and must be nonzero before it can be posted.
    const std::uint32_t message = tovel::TovelProcess().temporaryOffMessage;
    ASSERT_NE(message, 0u);
    // The toolbar is found by its window class, the way another program would reach it. Exactly
    // one must exist, or the message might go to a different toolbar.
    const std::vector<ui::WindowHandle> toolbars = ui::FindWindows(tovel::kToolBarWindowClass);
    ASSERT_EQ(toolbars.size(), 1u);
    const std::size_t before = Windows();
    // The current tick count travels as the first parameter and becomes the stamp. The message is
    // posted, not sent, so the stamp has to be waited for.
    ASSERT_TRUE(ui::PostMessage(toolbars.front(), message, ui::TickCount(), 0));
    ASSERT_TRUE(WaitUntil([&] { return t_.ToolBar().Page().temporaryOffStamp != 0; }));
    // Two windows against one permission: the first opens and resets the stamp to 0, the second is
    // counted.
    t_.Evaluate(QStringLiteral("window.open('/popup'); window.open('/popup')"));
    ASSERT_TRUE(WaitUntil([&] { return counter_.count == 1; }));
    EXPECT_TRUE(WaitUntil([&] { return Windows() == before + 1; }));
    EXPECT_EQ(t_.ToolBar().Page().temporaryOffStamp, 0u);
    // A stale stamp lets nothing through.
    ASSERT_TRUE(ui::PostMessage(toolbars.front(), message, ui::TickCount() - 1000, 0));
    ASSERT_TRUE(WaitUntil([&] { return t_.ToolBar().Page().temporaryOffStamp != 0; }));
    t_.Evaluate(QStringLiteral("window.open('/popup')"));
    ASSERT_TRUE(WaitUntil([&] { return counter_.count == 2; }));
    EXPECT_EQ(Windows(), before + 1);
}

TEST_F(PopupBrowserTest, TemporaryAllowReloadsThePageAndLetsItsWindowsOpen) {
    Open();
    ASSERT_TRUE(Go("/load"));
    ASSERT_TRUE(WaitUntil([&] { return counter_.count == 1; }));
    const std::size_t before = Windows();
    const std::string url = t_.Browser().Url("/load").toString().toStdString();
    // The command itself reloads the page, so it is given to WaitForPage as the action that starts
    // the load. The window then comes from the same onload that was suppressed before.
    ASSERT_TRUE(t_.WaitForPage(
        [&] { t_.ToolBar().HandleMessage(tovel::WM_COMMAND, kCommandTemporaryAllow, 0); }));
    ASSERT_TRUE(WaitUntil([&] { return Windows() == before + 1; }));
    EXPECT_EQ(PopupSuppressionOf(t_.ToolBar())->LastRule(), NewWindowRule::TemporaryAllow);
    // The temporary list belongs to the process and holds the full address of the page.
    EXPECT_TRUE(tovel::TovelProcess().temporaryAllow.Contains(url));
    ASSERT_EQ(boxes_.count(), 1u);
    // The recorder holds narrow text, so the expected Japanese caption goes through the same ANSI
    // conversion before it is compared.
    EXPECT_EQ(boxes_.last().caption, text::WideToAnsi(u"一時許可URLを追加しました"));
    EXPECT_EQ(boxes_.last().owner, &t_.ToolBar());
}

TEST_F(PopupBrowserTest, PermanentAllowWritesTheAllowListAndSwitchingOffStopsCounting) {
    Open();
    ASSERT_TRUE(Go("/load"));
    ASSERT_TRUE(WaitUntil([&] { return counter_.count == 1; }));
    const std::size_t before = Windows();
    ASSERT_TRUE(t_.WaitForPage(
        [&] { t_.ToolBar().HandleMessage(tovel::WM_COMMAND, kCommandPermanentAllow, 0); }));
    ASSERT_TRUE(WaitUntil([&] { return Windows() == before + 1; }));
    // The same reload as with the temporary command, but a different rule lets the window through,
    // which tells the two lists apart.
    EXPECT_EQ(PopupSuppressionOf(t_.ToolBar())->LastRule(), NewWindowRule::AllowList);
    ASSERT_EQ(boxes_.count(), 1u);
    EXPECT_EQ(boxes_.last().caption, text::WideToAnsi(u"許可URLを追加しました"));

    // Off: no number, nothing suppressed, written at once.
    t_.ToolBar().HandleMessage(tovel::WM_COMMAND, kCommandPopupSuppression, 0);
    EXPECT_FALSE(counter_.on);
    // The default of -1 distinguishes a written 0 from a missing key, so this proves that the
    // switch went to the settings file without a save command.
    EXPECT_EQ(profile::GetInt(t_.SettingsFile(), "General", "DenyAds", -1), 0);
    const std::size_t now = Windows();
    t_.Evaluate(QStringLiteral("window.open('/popup')"));
    ASSERT_TRUE(WaitUntil([&] { return Windows() == now + 1; }));
    EXPECT_EQ(PopupSuppressionOf(t_.ToolBar())->LastRule(), NewWindowRule::SuppressionOff);

    // The counter button's menu shows the state.
    std::unique_ptr<QMenu> menu = t_.ToolBar().Menu().Prepare(tovel::kPopupCounterMenu);
    ASSERT_NE(menu, nullptr);
    EXPECT_FALSE(tovel::FindCommand(*menu, kCommandPopupSuppression)->isChecked());
    EXPECT_FALSE(tovel::FindCommand(*menu, kCommandTemporaryAllow)->isEnabled());
    // The same command switches back on, so the indicator returns and DenyAds is 1 again.
    t_.ToolBar().HandleMessage(tovel::WM_COMMAND, kCommandPopupSuppression, 0);
    EXPECT_TRUE(counter_.on);
    EXPECT_EQ(profile::GetInt(t_.SettingsFile(), "General", "DenyAds", -1), 1);
}

TEST_F(PopupBrowserTest, TheLinkListListsThePageLinksWithTheSameHostFilter) {
    Open();
    ASSERT_TRUE(Go("/quiet"));
    std::vector<std::string> all, sameHost;
    // The dialog is modal: it is worked from inside its own loop.
    auto* probe = new QTimer(qApp);
    // The command below does not return while the dialog is open, but its event loop still runs
    // timers. Polling every 10 ms finds the dialog as soon as it is the active modal widget.
    probe->setInterval(10);
    QObject::connect(probe, &QTimer::timeout, qApp, [&, probe] {
        auto* dialog = qobject_cast<CLinkListDialog*>(QApplication::activeModalWidget());
        // Not open yet; the timer simply tries again.
        if (dialog == nullptr) {
            return;
        }
        // Stopped before the dialog is worked, so that no further tick can start the same steps
        // again while the clicks are handled.
        probe->stop();
        probe->deleteLater();
        all = dialog->Shown();
        dialog->SameHostBox()->click();
        sameHost = dialog->Shown();
        // With the host filter on, the first item is /a, which is the page the window has to show
        // at the end.
        dialog->List()->setCurrentItem(dialog->List()->topLevelItem(0));
        QTest::keyClick(dialog, Qt::Key_Return);
    });
    probe->start();
    // Picking a link navigates the toolbar's window, so the wait covers the dialog as well as the
    // page it leads to.
    ASSERT_TRUE(t_.WaitForPage(
        [&] { t_.ToolBar().HandleMessage(tovel::WM_COMMAND, kCommandLinkList, 0); }));
    const std::string a = t_.Browser().Url("/a").toString().toStdString();
    const std::string c = t_.Browser().Url("/c").toString().toStdString();
    // The same sorted order as the collected page links: /a and /c of the local server come before
    // other.example, though the page names them in the order a, other, c.
    EXPECT_EQ(all, (std::vector<std::string>{a, c, "http://other.example/b"}));
    EXPECT_EQ(sameHost, (std::vector<std::string>{a, c}));
    EXPECT_EQ(t_.Window()->Page()->url().toString().toStdString(), a);
}

TEST_F(PopupBrowserTest, ARightClickWithTheLeftButtonHeldOpensThePageMenu) {
    Open();
    // Returns what the toolbar answers to the press: 0 leaves the right click to the page,
    // anything else means that the toolbar has taken it.
    const auto press = [&](std::uintptr_t keys) {
        return t_.ToolBar().HandleMessage(tovel::KM_CONTENT_RBUTTONDOWN, keys,
                                          tovel::MakePointParam(5, 5));
    };
    EXPECT_EQ(press(tovel::MK_RBUTTON), 0);
    EXPECT_EQ(t_.ToolBar().Menu().OpenMenu(), nullptr);
    // Set by hand as if a click were pending; taking the right click must clear it, so that it
    // does not let a window through later.
    t_.ToolBar().Page().userClick = true;
    // Shift works in place of the held left button, which is tried at the end.
    EXPECT_NE(press(tovel::MK_RBUTTON | tovel::MK_SHIFT), 0);
    EXPECT_FALSE(t_.ToolBar().Page().userClick);
    // The menu is not yet open when the message returns, so it is waited for.
    ASSERT_TRUE(WaitUntil([&] { return t_.ToolBar().Menu().OpenMenu() != nullptr; }));
    QMenu* menu = t_.ToolBar().Menu().OpenMenu();
    EXPECT_NE(tovel::FindCommand(*menu, kCommandLinkList), nullptr);
    EXPECT_NE(tovel::FindCommand(*menu, kCommandOpenSelectedUrls), nullptr);
    EXPECT_TRUE(tovel::FindCommand(*menu, tovel::command::kAddPageAsItem)->isEnabled());
    // Closed before the next press, so that the last check starts without an open menu.
    menu->close();
    EXPECT_NE(press(tovel::MK_RBUTTON | tovel::MK_LBUTTON), 0);
}

}  // namespace
}  // namespace kavo::pagetools
