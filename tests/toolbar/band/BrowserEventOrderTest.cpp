// The fixed order of the toolbar's browser-event handlers: the steps units add run in their
// slots' places, see the frame, URL, post data and cancel flag, and the flags the order keeps.
#include <gtest/gtest.h>

#include "platform/com/Variant.h"
#include "tests/toolbar/band/ToolBarInBrowser.h"
#include "toolbar/band/ToolBarMessages.h"

namespace kavo::tovel {
namespace {

class BrowserEventOrderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        t_.Page("/a", "<html><head><title>A</title></head><body>a</body></html>");
        ASSERT_TRUE(t_.Open("/a"));
        BrowserEventOrder& events = t_.ToolBar().Events();
        // Makes a step that records its slot's name and whether the event was for the top level or
        // a frame, so one vector shows both order and kind.
        const auto note = [this](const char* name) {
            return [this, name](const BeforeNavigateEvent& e) {
                steps_.push_back(std::string(name) + (e.topLevel ? " top" : " frame"));
            };
        };
        // Registered in the reverse of the running order, so the expected sequence can only come
        // from the slots and not from the order of registration.
        events.AddBeforeNavigate(BeforeNavigateSlot::Referer, note("referer"));
        events.AddBeforeNavigate(BeforeNavigateSlot::TopLevel, note("top"));
        events.AddBeforeNavigate(BeforeNavigateSlot::Search, note("search"));
        events.AddBeforeNavigate(BeforeNavigateSlot::Documents, note("documents"));
    }

    // An event that carries this object counts as top level; one with a null object counts as a
    // frame's.
    com::IDispatch* Top() { return t_.ToolBar().Browser(); }

    test::ToolBarInBrowser t_;
    std::vector<std::string> steps_;
};

TEST_F(BrowserEventOrderTest, BeforeNavigateRunsTheSlotsInOrderWithTheirArguments) {
    PageState& page = t_.ToolBar().Page();
    // The page state starts with values that the top-level navigation has to clear, so the checks
    // below can tell a reset from a default.
    page.userClick = true;
    page.downloadCounter = 3;
    page.filterPending = true;
    com::Variant cancel(false);
    const com::Variant post(std::u16string(u"body"));
    std::u16string seenHeaders;
    // A second step in the Search slot, beside the recording one. It leaves early for frames,
    // because its expectations hold only for the top-level event below.
    t_.ToolBar().Events().AddBeforeNavigate(BeforeNavigateSlot::Search,
                                            [&](const BeforeNavigateEvent& e) {
                                                if (!e.topLevel) {
                                                    return;
                                                }
                                                seenHeaders = e.headers;
                                                EXPECT_EQ(e.postData, post);
                                                EXPECT_EQ(e.targetFrame, u"named");
                                                e.Cancel();
                                            });
    t_.ToolBar().Events().OnBeforeNavigate(Top(), u"http://x.example/", u"named", post,
                                           u"X-A: 1\r\n", &cancel);
    // All four slots ran although the Search step had cancelled: a cancel is passed to the browser
    // but does not stop the later steps.
    EXPECT_EQ(steps_,
              (std::vector<std::string>{"documents top", "search top", "top top", "referer top"}));
    EXPECT_EQ(seenHeaders, u"X-A: 1\r\n");
    EXPECT_TRUE(cancel.BoolValue()) << "a step's cancel reaches the browser";
    EXPECT_FALSE(page.userClick);
    EXPECT_EQ(page.downloadCounter, 0);
    EXPECT_FALSE(page.filterPending);

    // A frame's "javascript:" address: the flags are set, the documents stay attached, and the
    // top-level steps do not run.
    steps_.clear();
    // A nonzero counter shows that a frame's event leaves it alone, where the top-level event took
    // it from 3 to 0.
    page.downloadCounter = 2;
    // The mixed case of "JavaScript:" shows that the scheme is matched without regard to case. The
    // null cancel pointer is not touched by the steps added here, since the cancelling one returns
    // early for frames.
    t_.ToolBar().Events().OnBeforeNavigate(nullptr, u"JavaScript:void(0)", u"", com::Variant(), u"",
                                           nullptr);
    // Of the four recording steps only the Search one runs for a frame.
    EXPECT_EQ(steps_, (std::vector<std::string>{"search frame"}));
    EXPECT_TRUE(page.userClick);
    EXPECT_TRUE(page.scriptNavigation);
    EXPECT_EQ(page.downloadCounter, 2);

    // Both flags end with the next completed navigation.
    t_.ToolBar().Events().OnNavigateComplete(Top(), u"http://x.example/");
    EXPECT_FALSE(page.userClick);
    EXPECT_FALSE(page.scriptNavigation);
}

TEST_F(BrowserEventOrderTest, ContentReportsSetTheFlagsFirstAndStopAtTheFirstConsumer) {
    std::vector<int> seen;
    BrowserEventOrder& events = t_.ToolBar().Events();
    // The first step consumes the press and the second would not, so a 2 in the vector would mean
    // that the chain ran on past a consumer.
    events.AddContentInput(KM_CONTENT_RBUTTONDOWN, [&](std::uintptr_t, std::intptr_t) {
        seen.push_back(1);
        return true;
    });
    events.AddContentInput(KM_CONTENT_RBUTTONDOWN, [&](std::uintptr_t, std::intptr_t) {
        seen.push_back(2);
        return false;
    });
    PageState& page = t_.ToolBar().Page();
    // A left press sets the user-click flag even though the message itself is reported as not
    // handled.
    EXPECT_EQ(t_.ToolBar().HandleMessage(KM_CONTENT_LBUTTONDOWN, 0, 0), 0) << "no step takes it";
    EXPECT_TRUE(page.userClick);
    // Set by hand so that the right press has both flags to clear. They are cleared although a
    // step consumes the press, so the flags do not depend on how the steps answer.
    page.scriptNavigation = true;
    // The gestures unit's step comes first and never consumes a press; then the test's.
    EXPECT_EQ(t_.ToolBar().HandleMessage(KM_CONTENT_RBUTTONDOWN, MK_RBUTTON, 0), 1);
    EXPECT_EQ(seen, std::vector<int>{1});
    EXPECT_FALSE(page.userClick);
    EXPECT_FALSE(page.scriptNavigation);
}

}  // namespace
}  // namespace kavo::tovel
