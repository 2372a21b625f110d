// Mouse gestures: the stroke rule, the action names, and strokes in a real browser window.
#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QTest>

#include "platform/browser/BrowserWindow.h"
#include "platform/browser/ContentWindow.h"
#include "platform/browser/Window.h"
#include "platform/profile/Profile.h"
#include "tests/toolbar/band/ToolBarInBrowser.h"
#include "toolbar/band/ContentWindowHook.h"
#include "toolbar/band/MouseGestures.h"

namespace kavo::tovel {
namespace {

using test::WaitUntil;

// One stroke from (x0, y0) to (x1, y1) and the direction expected of it; an empty direction means
// the movement counts as a plain click.
struct StrokeCase {
    const char* name;
    std::int16_t x0, y0, x1, y1;
    int sensitivity;
    std::optional<GestureDirection> direction;
};

// The length must exceed the sensitivity, not merely reach it: at 100, a move of 100 is a click
// and 101 a stroke. The larger of the two distances picks the axis, and a tie goes to the vertical
// one, so 150 across and 150 down is Down while 151 across and 149 down is Right.
TEST(StrokeTest, LengthThresholdAndDirectionRule) {
    const StrokeCase cases[] = {
        {"exactly the sensitivity is a click", 0, 0, 100, 0, 100, std::nullopt},
        {"one pixel more is a stroke", 0, 0, 101, 0, 100, GestureDirection::Right},
        {"150 right 150 down is down", 0, 0, 150, 150, 100, GestureDirection::Down},
        {"151 right 149 down is right", 0, 0, 151, 149, 100, GestureDirection::Right},
        {"straight left", 300, 50, 100, 50, 100, GestureDirection::Left},
        {"straight up", 50, 300, 50, 100, 100, GestureDirection::Up},
        {"45 degrees up and left is up", 200, 200, 50, 50, 100, GestureDirection::Up},
        {"negative coordinates", -200, -10, 10, -10, 100, GestureDirection::Right},
        {"no movement at sensitivity 0", 5, 5, 5, 5, 0, std::nullopt},
    };
    for (const StrokeCase& c : cases) {
        EXPECT_EQ(RecogniseStroke(c.x0, c.y0, c.x1, c.y1, c.sensitivity), c.direction) << c.name;
    }
}

// Names match as whole words whatever their case. "Backwards" begins with a known name and still
// gives NoWork, as does an empty word, so a bad setting never turns into some nearby action.
TEST(StrokeTest, ActionNamesIgnoreCaseAndUnknownWordsDoNothing) {
    EXPECT_EQ(GestureActionByName("back"), GestureAction::Back);
    EXPECT_EQ(GestureActionByName("FORWARD"), GestureAction::Forward);
    EXPECT_EQ(GestureActionByName("Minimize"), GestureAction::Minimize);
    EXPECT_EQ(GestureActionByName("NoWork"), GestureAction::NoWork);
    EXPECT_EQ(GestureActionByName("Backwards"), GestureAction::NoWork);
    EXPECT_EQ(GestureActionByName(""), GestureAction::NoWork);
}

// Each %1 is replaced by the page's name, giving a title the tests can wait for. The script sets
// an onmousedown handler so that its clearing can be observed, and counts only releases of button
// 2, the right one.
const QByteArray kWatchedPage =
    "<html><head><title>%1</title></head><body style='margin:0;height:600px'>"
    "<script>window.ups = 0; document.onmousedown = function () {};"
    "document.addEventListener('mouseup', function (e) { if (e.button == 2) window.ups++; });"
    "</script>%1</body></html>";

// Each test starts on page /b with /a behind it in the history, gestures on, and the content
// window already hooked.
class MouseGesturesBrowserTest : public ::testing::Test {
  protected:
    void SetUp() override {
        t_.Page("/a", QByteArray(kWatchedPage).replace("%1", "A"));
        t_.Page("/b", QByteArray(kWatchedPage).replace("%1", "B"));
        // The settings have to be in the file before Open, because the toolbar reads them when it
        // is created.
        ASSERT_TRUE(profile::WriteInt(t_.SettingsFile(), "Mouse", "Use", 1));
        ASSERT_TRUE(profile::WriteString(t_.SettingsFile(), "Mouse", "Left", "back"));
        // No action has this name, so an upward stroke is recognised as a direction but has
        // nothing to carry out.
        ASSERT_TRUE(profile::WriteString(t_.SettingsFile(), "Mouse", "Up", "Jump"));
        ASSERT_TRUE(t_.Open("/a"));
        ASSERT_TRUE(t_.Browser().NavigateAndWait(t_.Window(), t_.Browser().Url("/b")));
        content_ = browser::FindDescendant(t_.Window(), browser::kContentWindowClass);
        ASSERT_NE(content_, nullptr);
        // Input sent before the hook is in place would go to the page without passing the gesture
        // code.
        ASSERT_TRUE(WaitUntil([&] { return IsContentWindowHooked(content_); }));
    }

    int Ups() { return t_.Evaluate(QStringLiteral("window.ups")).toInt(); }

    // Sends a whole right-button drag to the content window. The move is built by hand so that it
    // lists the right button as held, with NoButton as the changed one, since a move changes none.
    void Stroke(QPoint from, QPoint to) {
        QTest::mousePress(content_, Qt::RightButton, {}, from);
        QMouseEvent move(QEvent::MouseMove, QPointF(to), content_->mapToGlobal(QPointF(to)),
                         Qt::NoButton, Qt::RightButton, Qt::NoModifier);
        QApplication::sendEvent(content_, &move);
        QTest::mouseRelease(content_, Qt::RightButton, {}, to);
    }

    test::ToolBarInBrowser t_;
    QWidget* content_ = nullptr;
};

TEST_F(MouseGesturesBrowserTest, AStrokeLeftGoesBackAndThePageNeverSeesTheRelease) {
    EXPECT_TRUE(t_.Evaluate(QStringLiteral("document.onmousedown === null")).toBool())
        << "the page's own mouse-down handler is cleared while gestures are on";
    // 200 to the left against 10 down: the horizontal distance wins, which makes it Left, set to
    // "back" in SetUp.
    Stroke(QPoint(300, 100), QPoint(100, 110));
    ASSERT_TRUE(WaitUntil([&] { return t_.Title() == QStringLiteral("A"); }));
    EXPECT_EQ(Ups(), 0);
}

TEST_F(MouseGesturesBrowserTest, APlainRightClickReachesThePage) {
    // The engine drops input until its first frame is up: click until the page hears one.
    ASSERT_TRUE(WaitUntil([&] {
        // Two pixels right and one down is too short for a stroke, so press and release count as a
        // click.
        Stroke(QPoint(100, 100), QPoint(102, 101));
        return WaitUntil([&] { return Ups() > 0; }, 300);
    }));
    EXPECT_EQ(t_.Title(), QStringLiteral("B"));
}

TEST_F(MouseGesturesBrowserTest, ADirectionWithoutActionSwallowsTheReleaseAndStays) {
    // A first plain click proves the page hears releases at all.
    ASSERT_TRUE(WaitUntil([&] {
        Stroke(QPoint(100, 100), QPoint(100, 100));
        return WaitUntil([&] { return Ups() > 0; }, 300);
    }));
    // The loop above may have clicked several times, so the count is compared with this value and
    // not with a fixed 1.
    const int before = Ups();
    Stroke(QPoint(100, 300), QPoint(100, 50));  // up: an unknown word
    // A release that never arrives cannot be waited for; the count is watched for 300 ms instead.
    EXPECT_TRUE(test::StaysFalse([&] { return Ups() != before; }, 300));
    EXPECT_EQ(Ups(), before);
    EXPECT_EQ(t_.Title(), QStringLiteral("B"));
}

}  // namespace
}  // namespace kavo::tovel
