// Hiding the bar in a listed window ends list mode for the rest of the process: every listed
// window comes back at that window's place and closes its bar; windows listed afresh stay on
// screen.
#include <gtest/gtest.h>

#include <QPointer>
#include <QTest>

#include "platform/browser/BrowserPage.h"
#include "platform/browser/BrowserWindow.h"
#include "tests/windowlist/WindowListTestSupport.h"

namespace kavo::test {
namespace {

using browser::BrowserWindow;

TEST(ListModeEndTest, HidingTheBarBringsEveryWindowBackAndEndsListMode) {
    ASSERT_EQ(RunRegsvr32(), 0);
    WindowListFixture f;
    QPointer<BrowserWindow> alpha = f.OpenListed("/a");
    ASSERT_NE(alpha, nullptr);
    const QRect place = alpha->geometry();
    QPointer<BrowserWindow> bravo = f.OpenListed("/b");
    QPointer<BrowserWindow> charlie = f.OpenListed("/c");
    ASSERT_TRUE(WaitForTitles(
        alpha, {QStringLiteral("Alpha"), QStringLiteral("Bravo"), QStringLiteral("Charlie")}));
    ASSERT_TRUE(WaitUntil(
        [&] { return IsHidden(alpha) && IsHidden(bravo) && IsOnScreenAt(charlie, place); }));
    // Switch, so that the window hiding its bar is one pushed off screen (top edge at 3000 or
    // more): it comes back 3000 pixels up, and everyone else at that place.
    ClickItem(charlie, 1);
    ASSERT_TRUE(WaitUntil([&] { return IsOnScreenAt(bravo, place) && IsHidden(charlie); }));
    ASSERT_EQ(charlie->geometry().top(), place.top() + 3000);

    ASSERT_TRUE(f.ShowBar(charlie, false));
    for (BrowserWindow* w : {alpha.data(), bravo.data(), charlie.data()}) {
        EXPECT_TRUE(WaitUntil([&] { return IsOnScreenAt(w, place); }))
            << w->Page()->title().toStdString();
        EXPECT_FALSE(WindowListFixture::IsBarShown(w));
    }

    // Shown again, bars register afresh and nobody is pushed off screen any more.
    ASSERT_TRUE(f.ShowBar(charlie, true));
    ASSERT_TRUE(f.ShowBar(alpha, true));
    EXPECT_TRUE(WaitForTitles(alpha, {QStringLiteral("Charlie"), QStringLiteral("Alpha")}));
    QPointer<BrowserWindow> delta = f.OpenListed("/d");
    ASSERT_NE(delta, nullptr);
    EXPECT_TRUE(WaitForTitles(
        alpha, {QStringLiteral("Charlie"), QStringLiteral("Alpha"), QStringLiteral("Delta")}));
    EXPECT_TRUE(test::StaysFalse(
        [&] { return IsHidden(alpha) || IsHidden(charlie) || IsHidden(delta); }, 100));
    for (BrowserWindow* w : {alpha.data(), charlie.data(), delta.data()}) {
        EXPECT_FALSE(IsHidden(w));
    }
    // Hiding a bar now leaves the other windows and their bars alone.
    ASSERT_TRUE(f.ShowBar(alpha, false));
    EXPECT_TRUE(test::StaysFalse([&] { return !WindowListFixture::IsBarShown(delta); }, 100));
    EXPECT_TRUE(WindowListFixture::IsBarShown(delta));
    for (BrowserWindow* w : {alpha.data(), bravo.data(), charlie.data(), delta.data()}) {
        w->close();
    }
    EXPECT_TRUE(WaitUntil([&] { return alpha == nullptr && delta == nullptr; }));
}

}  // namespace
}  // namespace kavo::test
