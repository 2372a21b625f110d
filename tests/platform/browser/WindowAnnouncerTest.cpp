// Browser windows on the session bus: found by class "IEFrame" and closed on request, in this
// process and from another one (the browser program).
#include "platform/browser/WindowAnnouncer.h"

#include <gtest/gtest.h>

#include <QProcess>

#include "platform/browser/BrowserWindow.h"
#include "platform/ui/WindowFinder.h"
#include "tests/platform/browser/BrowserTestSupport.h"

namespace kavo::browser {
namespace {

using test::WaitUntil;

TEST(WindowAnnouncerTest, EveryWindowIsFoundAndClosesWhenAsked) {
    test::BrowserFixture browser;
    new WindowAnnouncer(browser.Process());
    browser.Process().OpenWindow();
    browser.Process().OpenWindow();
    ASSERT_EQ(browser.Process().Windows().size(), 2u);
    const std::vector<ui::WindowHandle> found = ui::FindWindows("IEFrame");
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(ui::FindWindows("ieframe").size(), 2u);  // classes compare without case

    EXPECT_EQ(ui::SendMessage(found[0], ui::WM_CLOSE, 0, 0), 0);
    EXPECT_TRUE(ui::PostMessage(found[1], ui::WM_CLOSE, 0, 0));
    EXPECT_TRUE(WaitUntil([&] { return browser.Process().Windows().empty(); }));
    EXPECT_TRUE(WaitUntil([] { return ui::FindWindows("IEFrame").empty(); }));
}

TEST(WindowAnnouncerTest, AnotherProcessFindsTheBrowserProgramsWindowAndClosesIt) {
    ASSERT_TRUE(ui::FindWindows("IEFrame").empty());
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(KAVO_BROWSER_PROGRAM), {QStringLiteral("about:blank")});
    ASSERT_TRUE(program.waitForStarted());
    ASSERT_TRUE(WaitUntil([] { return ui::FindWindows("IEFrame").size() == 1; }, 30000));
    EXPECT_TRUE(ui::PostMessage(ui::FindWindows("IEFrame").front(), ui::WM_CLOSE, 0, 0));
    // Its last window closed, the program ends by itself.
    EXPECT_TRUE(WaitUntil([&] { return program.state() == QProcess::NotRunning; }, 20000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    if (program.state() != QProcess::NotRunning) {
        program.kill();
        program.waitForFinished();
    }
}

}  // namespace
}  // namespace kavo::browser
