// The HTML filters at the page events of a toolbar in a real browser window: pages and their
// inline frames are rewritten when they complete and stay so, a refreshed page is rewritten
// again, the filter submenu lists the filters and switches them.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QTest>

#include "harness/TestEnvironment.h"
#include "platform/browser/BrowserPage.h"
#include "platform/browser/BrowserWindow.h"
#include "platform/browser/PageBridge.h"
#include "platform/profile/Profile.h"
#include "platform/ui/MessageBoxRecorder.h"
#include "platform/ui/Services.h"
#include "tests/toolbar/band/ToolBarInBrowser.h"
#include "toolbar/band/Menu207.h"
#include "toolbar/band/ToolBarMessages.h"
#include "toolbar/pagetools/HtmlFilterList.h"
#include "toolbar/pagetools/HtmlFilterSteps.h"

namespace kavo::pagetools {
namespace {

using test::WaitUntil;

const QByteArray kFramed =
    "<html><body><p>in</p><div><img src='/i.png'><b>x</b></div></body></html>";

class HtmlFilterStepsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::WriteFile(t_.Folder().Folder() / "HtmlFilter.ini",
                        "[Filter1]\nName=images\nPattern=<img\\b[^>]*>\nReplace=\n"
                        "[Filter2]\nName=off\nPattern=zzz\nApply=0\n");
        t_.Page("/f1", kFramed);
        t_.Page("/top",
                "<html><body><p>top</p><img src='/a.png'><span>s</span>"
                "<iframe id=inner src='/f1'></iframe><div><IMG SRC='/b.png'></div>"
                "</body></html>");
        t_.Page("/start", "<html><body>start</body></html>");
        tovel::ToolBarParts parts;
        parts.pageTools.push_back(&MakeHtmlFilterSteps);
        ASSERT_TRUE(t_.Open("/start", std::move(parts)));
    }

    // Image counts of the live documents: the page's and its inline frame's.
    int TopImages() { return t_.Evaluate(QStringLiteral("document.images.length")).toInt(); }
    int FrameImages() {
        return t_
            .Evaluate(QStringLiteral("(function(){ var f = document.getElementById('inner');"
                                     " var d = f && f.contentDocument;"
                                     " return d && d.body && d.body.innerHTML.indexOf('in') >= 0 ?"
                                     " d.images.length : -1; })()"))
            .toInt();
    }

    test::ToolBarInBrowser t_;
};

// One test: the filter list is the process's, loaded once from the first toolbar's folder.
TEST_F(HtmlFilterStepsTest, FiltersSwitchFromTheSubmenuAndKeepPagesWithInlineFramesFiltered) {
    std::unique_ptr<QMenu> menu = t_.ToolBar().Menu().Prepare(tovel::kMainMenu);
    QMenu* filters = tovel::SubmenuAt(*menu, tovel::kFilterSubmenu);
    ASSERT_NE(filters, nullptr);
    ASSERT_EQ(filters->actions().size(), 2);
    EXPECT_EQ(filters->actions()[0]->text(), QStringLiteral("images"));
    EXPECT_TRUE(filters->actions()[0]->isChecked());
    EXPECT_FALSE(filters->actions()[1]->isChecked());
    EXPECT_EQ(tovel::CommandOf(filters->actions()[1]), 501u);

    t_.ToolBar().Settings().autoReload = false;
    t_.ToolBar().HandleMessage(tovel::WM_COMMAND, 500, 0);
    EXPECT_FALSE(ProcessFilters()->AnyOn() && ProcessFilters()->Filters()[0].on);
    const auto file = t_.Folder().Folder() / "HtmlFilter.ini";
    EXPECT_EQ(profile::GetInt(file, "Filter1", "Apply", 1), 1) << "only save writes";
    ui::MessageBoxRecorder boxes;
    ui::MessageBoxService* previous = ui::SetMessageBoxService(&boxes);
    t_.ToolBar().HandleMessage(tovel::WM_COMMAND, tovel::command::kSave, 0);
    ui::SetMessageBoxService(previous);
    EXPECT_EQ(profile::GetInt(file, "Filter1", "Apply", 1), 0);
    // Back on: pages are rewritten when they complete.
    t_.ToolBar().HandleMessage(tovel::WM_COMMAND, 500, 0);
    ASSERT_TRUE(ProcessFilters()->AnyOn());

    ASSERT_TRUE(t_.Browser().NavigateAndWait(t_.Window(), t_.Browser().Url("/top")));
    ASSERT_TRUE(WaitUntil([&] { return TopImages() == 0; }));
    // Writing the page back loads its inline frame again: that frame is rewritten as well.
    ASSERT_TRUE(WaitUntil([&] { return FrameImages() == 0; })) << FrameImages();
    // And it stays so once everything has settled.
    EXPECT_TRUE(test::StaysFalse([&] { return FrameImages() != 0 || TopImages() != 0; }, 500));
    EXPECT_EQ(FrameImages(), 0);
    EXPECT_EQ(TopImages(), 0);
    EXPECT_TRUE(
        t_.Evaluate(QStringLiteral("document.body.innerHTML.indexOf('<span>s</span>') >= 0"))
            .toBool());
}

}  // namespace
}  // namespace kavo::pagetools
