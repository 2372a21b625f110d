// The word buttons on the toolbar that the browser makes for its window: the words typed into the
// combo box are marked on the page, and the marks, their counts and the button's check go with
// the page when the browser navigates (the toolbar resets the bar at BeforeNavigate2).
#include <gtest/gtest.h>

#include <QComboBox>
#include <QToolButton>

#include "platform/browser/BrowserObjects.h"
#include "platform/browser/BrowserPage.h"
#include "platform/browser/BrowserWindow.h"
#include "platform/browser/PageBridge.h"
#include "platform/browser/Window.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/IgnoreFailure.h"
#include "platform/registry/Registry.h"
#include "platform/ui/MessageBoxRecorder.h"
#include "platform/ui/Services.h"
#include "tests/platform/browser/BrowserTestSupport.h"
#include "tests/support/InProcessChecker.h"
#include "tests/toolbar/band/ToolBarUserFolder.h"
#include "tests/toolbar/search/ToolBarsInTheBrowser.h"
#include "toolbar/band/KavoKavo.h"
#include "toolbar/band/KavoToolBar.h"
#include "toolbar/band/TovelClasses.h"
#include "toolbar/search/SearchBar.h"
#include "toolbar/search/SearchUnit.h"

namespace kavo::search {
namespace {

using kavo::test::WaitUntil;

// Runs the word buttons inside a toolbar that the browser itself creates, instead of a search bar
// built by the test. The class factory for the toolbars is served first, then a window is opened,
// and the search bar is looked up among the children of the toolbar that appears in it. The test
// then works that bar and counts highlight spans in the live page, so bar state and page content
// are checked against each other across a navigation.
class PageWordsToolbarTest : public ::testing::Test {
  protected:
    void SetUp() override {
        f_.Page("/a", "<html><body><p>rain and more rain</p></body></html>");
        f_.Page("/b", "<html><body><p>no rain here</p></body></html>");
        // The message box service is shared, so the previous one is kept and TearDown puts it back
        // before boxes_ is destroyed.
        previousBoxes_ = ui::SetMessageBoxService(&boxes_);
        tovel::ToolBarParts parts;
        AddSearchParts(parts);
        // Must come before the window opens, since the toolbar is made from this factory; the
        // cookie is kept to revoke it.
        ASSERT_TRUE(test::ServeToolBars(module_, parts, factory_, cookie_));
        browser::InstallBrowserObjects(f_.Process());
        window_ = f_.OpenAndWait(f_.Url("/a"));
        ASSERT_NE(window_, nullptr);
        toolbar_ = test::WaitForToolBar(window_);
        ASSERT_NE(toolbar_, nullptr);
        bar_ = toolbar_->findChild<CSearchBar*>();
        ASSERT_NE(bar_, nullptr);
    }
    // Also runs when an ASSERT in SetUp has failed, so the window may be null. The window goes
    // first, while the factory is still registered and the message box recorder still in place.
    void TearDown() override {
        if (window_ != nullptr) {
            window_->close();
            EXPECT_TRUE(WaitUntil([&] { return window_ == nullptr; })) << "the window stays open";
        }
        IgnoreFailure(com::CoRevokeClassObject(cookie_), "on the way out");
        ui::SetMessageBoxService(previousBoxes_);
    }

    int Marks() {
        return window_->Page()
            ->Bridge()
            .Evaluate(
                QStringLiteral("document.querySelectorAll('span[id^=TovelHighlight]').length"))
            .toInt();
    }

    kavo::test::ToolBarUserFolder folder_;
    kavo::test::InProcessChecker checker_{folder_.Folder()};
    kavo::test::BrowserFixture f_;
    ui::MessageBoxRecorder boxes_;
    ui::MessageBoxService* previousBoxes_ = nullptr;
    com::ModuleCount module_;
    com::ComPtr<com::ClassFactory> factory_;
    std::uint32_t cookie_ = 0;
    // A QPointer turns null when the window is destroyed, which is what TearDown waits for. The
    // two raw pointers below have no such guard and must not be used after the window closes.
    QPointer<browser::BrowserWindow> window_;
    tovel::CKavoToolBar* toolbar_ = nullptr;
    CSearchBar* bar_ = nullptr;
};

TEST_F(PageWordsToolbarTest, MarksAndCountsGoWithThePageAtTheNextNavigation) {
    bar_->SetWords("rain");
    QToolButton* highlight = bar_->Button(kHighlightCommand);
    ASSERT_TRUE(highlight->isEnabled());
    highlight->click();
    EXPECT_TRUE(highlight->isChecked());
    EXPECT_EQ(Marks(), 2);
    EXPECT_TRUE(bar_->Button(kFindNextCommand)->toolTip().contains(QStringLiteral("2 件")));

    // No reset is called by the test itself; the navigation alone has to clear the check, the
    // count and the words' counts.
    ASSERT_TRUE(f_.NavigateAndWait(window_, f_.Url("/b")));
    EXPECT_FALSE(highlight->isChecked());
    EXPECT_EQ(bar_->HighlightCount(), 0u);
    EXPECT_TRUE(bar_->WordCounts().empty());
    // The new page's documents are taken afresh.
    highlight->click();
    // Page /b has "rain" once, so a count of 1 shows that nothing was carried over from the two
    // marks on /a.
    EXPECT_EQ(Marks(), 1);
    EXPECT_EQ(bar_->WordCounts().at("rain"), 1);
}

}  // namespace
}  // namespace kavo::search
