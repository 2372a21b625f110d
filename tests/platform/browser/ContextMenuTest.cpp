// The page's context menu shows after the right button's release, and not at all when a hook on
// the content window swallowed that release.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>

#include "platform/browser/BrowserPage.h"
#include "platform/browser/BrowserWindow.h"
#include "platform/browser/PageBridge.h"
#include "tests/platform/browser/BrowserTestSupport.h"

namespace kavo::browser {
namespace {

using test::BrowserFixture;
using test::WaitUntil;

// Swallows right-button releases, as a mouse-gesture hook does after a stroke.
class SwallowRelease final : public QObject {
  public:
    bool eventFilter(QObject*, QEvent* event) override {
        return event->type() == QEvent::MouseButtonRelease &&
               static_cast<QMouseEvent*>(event)->button() == Qt::RightButton;
    }
};

QMenu* OpenMenu() {
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

TEST(ContextMenuTest, TheMenuFollowsTheReleaseAndASwallowedReleaseShowsNone) {
    BrowserFixture f;
    f.Page("/a", "<html><body style='height:600px'>a</body></html>");
    BrowserWindow* w = f.OpenAndWait(f.Url("/a"));
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return w->ContentWindow() != nullptr; }));
    QWidget* content = w->ContentWindow();
    // The engine drops input until its first frame is up: click until a menu comes.
    ASSERT_TRUE(WaitUntil([&] {
        QTest::mousePress(content, Qt::RightButton, {}, QPoint(100, 100));
        EXPECT_TRUE(test::StaysFalse([] { return OpenMenu() != nullptr; }, 150))
            << "no menu while the button is down";
        QTest::mouseRelease(content, Qt::RightButton, {}, QPoint(100, 100));
        return WaitUntil([] { return OpenMenu() != nullptr; }, 500);
    }));
    OpenMenu()->close();
    ASSERT_TRUE(WaitUntil([] { return OpenMenu() == nullptr; }));

    SwallowRelease hook;
    content->installEventFilter(&hook);
    QTest::mousePress(content, Qt::RightButton, {}, QPoint(100, 100));
    EXPECT_TRUE(test::StaysFalse([] { return OpenMenu() != nullptr; }, 150));
    QTest::mouseRelease(content, Qt::RightButton, {}, QPoint(300, 100));
    EXPECT_TRUE(test::StaysFalse([] { return OpenMenu() != nullptr; }, 500));
    EXPECT_EQ(OpenMenu(), nullptr);
    content->removeEventFilter(&hook);
}

}  // namespace
}  // namespace kavo::browser
