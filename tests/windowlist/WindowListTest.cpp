// The shared window list on its own, with bar windows that record the messages they get and no
// browsers behind them (an entry without a browser has a blank title and no place on screen).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QWidget>
#include <memory>

#include "platform/text/AnsiText.h"
#include "windowlist/WindowList.h"

namespace kavo::windowlist {
namespace {

struct Message {
    std::uint32_t number;
    std::uintptr_t wParam;
    bool operator==(const Message&) const = default;
};

class RecordingBar final : public QWidget, public BarMessageTarget {
  public:
    void OnBarMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) override {
        got.push_back({message, wParam});
        if ((message == kShowAtMessage || message == kRestoreHideBarMessage) && lParam != 0) {
            rect = *reinterpret_cast<const ScreenRect*>(lParam);
        }
    }
    WindowHandle Handle() { return browser::HandleOf(this); }
    // The messages received so far (posted ones delivered first), and forgets them.
    std::vector<Message> Take() {
        QCoreApplication::processEvents();
        return std::exchange(got, {});
    }
    // Delivers what was posted and forgets every message so far.
    void Forget() {
        QCoreApplication::processEvents();
        got.clear();
    }
    std::vector<Message> got;
    ScreenRect rect{-1, -1, -1, -1};
};

class WindowListTest : public ::testing::Test {
  protected:
    WindowList list;  // each test its own, so that ending list mode in one leaves the others alone
    std::vector<std::unique_ptr<RecordingBar>> bars;
    std::vector<WindowHandle> handles;

    // Registers bars 0 .. count-1 and forgets what they were told.
    void RegisterBars(int count) {
        for (int i = 0; i < count; ++i) {
            list.Register(Bar(i).Handle(), nullptr);
        }
        for (int i = 0; i < count; ++i) {
            Bar(i).Forget();
        }
    }

    RecordingBar& Bar(int i) {
        while (static_cast<int>(bars.size()) <= i) {
            bars.push_back(std::make_unique<RecordingBar>());
            handles.push_back(bars.back()->Handle());
        }
        return *bars[static_cast<std::size_t>(i)];
    }
    void TearDown() override {
        for (WindowHandle bar : handles) {
            list.Unregister(bar);
        }
    }
};

TEST_F(WindowListTest, RegisteredWindowsAreListedInOrderAndTheFirstIsActive) {
    EXPECT_FALSE(list.Register(Bar(0).Handle(), nullptr));  // the first stays on screen
    EXPECT_TRUE(list.Register(Bar(1).Handle(), nullptr));   // later ones are to be hidden
    EXPECT_TRUE(list.Register(Bar(2).Handle(), nullptr));
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list.ActiveBar(), Bar(0).Handle());
    EXPECT_EQ(Bar(0).Take(),
              (std::vector<Message>{
                  {kSetCountMessage, 1}, {kSetCountMessage, 2}, {kSetCountMessage, 3}}));
    EXPECT_EQ(Bar(2).Take(), (std::vector<Message>{{kSetCountMessage, 3}}));
    // Registering again changes nothing and tells whether the window is not the active one.
    EXPECT_FALSE(list.Register(Bar(0).Handle(), nullptr));
    EXPECT_TRUE(list.Register(Bar(1).Handle(), nullptr));
    EXPECT_EQ(list.Count(), 3);
    EXPECT_TRUE(Bar(0).Take().empty());
}

TEST_F(WindowListTest, DisplayInfoGivesTitlesImagesAndCutsOnCharacterBoundaries) {
    list.Register(Bar(0).Handle(), nullptr);
    list.Register(Bar(1).Handle(), nullptr);
    const std::string blank = text::WideToAnsi(u"空白ページ");
    EXPECT_EQ(list.Display(1, 260).title, blank);
    EXPECT_EQ(list.Display(1, 260).image, ImageKind::None);  // new
    EXPECT_EQ(list.Display(0, 260).image, ImageKind::Active);

    // A title makes a new window loading; states then follow the page.
    list.SetTitle(Bar(1).Handle(), text::WideToAnsi(u"日本語title"));
    EXPECT_EQ(list.Display(1, 260).image, ImageKind::Loading);
    list.SetState(Bar(1).Handle(), PageState::Loaded);
    EXPECT_EQ(list.Display(1, 260).image, ImageKind::Loaded);
    EXPECT_EQ(Bar(0).Take().back(), (Message{kRedrawMessage, 0}));

    struct Case {
        std::size_t max;
        std::u16string expected;
    };
    for (const Case& c : {Case{5, u"日本"}, Case{6, u"日本語"}, Case{7, u"日本語t"}, Case{1, u""},
                          Case{100, u"日本語title"}}) {
        EXPECT_EQ(text::AnsiToWide(list.Display(1, c.max).title), c.expected) << c.max;
    }
    EXPECT_EQ(list.Display(2, 260).title, "");
    EXPECT_EQ(list.Display(-1, 260).image, ImageKind::None);
    // Bars without an entry change nothing.
    list.SetTitle(Bar(5).Handle(), "x");
    EXPECT_EQ(list.Count(), 2);
}

TEST_F(WindowListTest, ActivateMovesTheActiveFlagAndTellsEveryBar) {
    RegisterBars(3);
    const ScreenRect here{10, 20, 300, 200};
    EXPECT_FALSE(list.Activate(Bar(0).Handle(), 0, here));  // one's own entry
    EXPECT_TRUE(list.Activate(Bar(0).Handle(), 7, here));   // out of range: no effect
    EXPECT_TRUE(Bar(0).Take().empty());

    EXPECT_TRUE(list.Activate(Bar(0).Handle(), 2, here));
    EXPECT_EQ(list.ActiveBar(), Bar(2).Handle());
    EXPECT_EQ(Bar(2).Take(), (std::vector<Message>{{kShowAtMessage, 0}, {kSelectMessage, 2}}));
    EXPECT_EQ(Bar(1).Take(), (std::vector<Message>{{kSelectMessage, 2}}));

    // A pop-up window's bar is not listed: the target comes to the pop-up's own place (not to
    // a rectangle nobody filled in), and the active window stays the active one.
    const ScreenRect popup{40, 50, 400, 300};
    EXPECT_TRUE(list.Activate(Bar(7).Handle(), 1, popup));
    EXPECT_EQ(Bar(1).Take(), (std::vector<Message>{{kShowAtMessage, 0}, {kSelectMessage, 1}}));
    EXPECT_EQ(Bar(1).rect.left, 40);
    EXPECT_EQ(Bar(1).rect.top, 50);
    EXPECT_EQ(Bar(1).rect.width, 400);
    EXPECT_EQ(Bar(1).rect.height, 300);
    EXPECT_EQ(list.ActiveBar(), Bar(2).Handle());
    Bar(0).Forget();
    Bar(2).Forget();

    // The active window's end makes the last one active and puts it in its place.
    list.Unregister(Bar(2).Handle());
    EXPECT_EQ(list.ActiveBar(), Bar(1).Handle());
    EXPECT_EQ(Bar(1).Take(), (std::vector<Message>{
                                 {kShowAtMessage, 0}, {kSetCountMessage, 2}, {kSelectMessage, 1}}))
        << "the place is sent at once, the rest posted";
    // Another window's end only changes the count.
    list.Unregister(Bar(0).Handle());
    EXPECT_EQ(Bar(1).Take(), (std::vector<Message>{{kSetCountMessage, 1}}));
    EXPECT_EQ(list.ActiveBar(), Bar(1).Handle());
}

TEST_F(WindowListTest, ANewWindowTakesTheFrontInListMode) {
    RegisterBars(3);
    ASSERT_TRUE(list.ListMode());
    ASSERT_EQ(list.ActiveBar(), Bar(0).Handle());
    list.TakeFront(Bar(2).Handle());
    EXPECT_EQ(list.ActiveBar(), Bar(2).Handle());
    EXPECT_EQ(Bar(2).Take(), (std::vector<Message>{{kShowAtMessage, 0}, {kSelectMessage, 2}}));
    EXPECT_EQ(Bar(0).Take(), (std::vector<Message>{{kSelectMessage, 2}}));
    // The active one, or a bar that is not listed, changes nothing.
    list.TakeFront(Bar(2).Handle());
    list.TakeFront(Bar(6).Handle());
    EXPECT_TRUE(Bar(2).Take().empty());
    EXPECT_EQ(list.ActiveBar(), Bar(2).Handle());
    EXPECT_TRUE(list.IsListed(Bar(1).Handle()));
    EXPECT_FALSE(list.IsListed(Bar(6).Handle()));
}

TEST_F(WindowListTest, CloseAsksTheRightBarsToQuit) {
    RegisterBars(3);
    list.Close(1);
    list.Close(3);
    EXPECT_EQ(Bar(1).Take(), (std::vector<Message>{{kQuitMessage, 0}}));
    EXPECT_TRUE(Bar(0).Take().empty());
    list.CloseAll();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Bar(i).Take(), (std::vector<Message>{{kQuitMessage, 0}}));
    }
    // A post to a bar window that is gone by then is dropped: nobody else gets it, and the
    // list is as it was.
    list.Close(2);
    bars[2].reset();
    QCoreApplication::processEvents();
    EXPECT_TRUE(Bar(0).Take().empty());
    EXPECT_TRUE(Bar(1).Take().empty());
    EXPECT_EQ(list.Count(), 3);
}

// Ending list mode lasts for the rest of the list's life.
TEST_F(WindowListTest, EndListModeEmptiesTheListOnceForGood) {
    list.EndListMode(Bar(0).Handle());  // a caller without an entry: nothing happens
    EXPECT_TRUE(list.ListMode());
    RegisterBars(3);
    list.EndListMode(Bar(1).Handle());
    EXPECT_FALSE(list.ListMode());
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(Bar(0).Take(), (std::vector<Message>{{kRestoreHideBarMessage, 0}}));
    EXPECT_EQ(Bar(2).Take(), (std::vector<Message>{{kRestoreHideBarMessage, 0}}));
    EXPECT_TRUE(Bar(1).Take().empty());
    // Afterwards windows register afresh, and a second window is still not active.
    EXPECT_FALSE(list.Register(Bar(1).Handle(), nullptr));
    EXPECT_TRUE(list.Register(Bar(0).Handle(), nullptr));
    EXPECT_EQ(list.ActiveBar(), Bar(1).Handle());
    list.EndListMode(Bar(1).Handle());  // off already
    EXPECT_EQ(list.Count(), 2);
}

}  // namespace
}  // namespace kavo::windowlist
