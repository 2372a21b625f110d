// The toolbar against the real Oskel of a private program folder, started by COM activation
// over the test's own session bus: the checker's events come back across the process boundary.
#include <gtest/gtest.h>

#include <signal.h>

#include <QApplication>
#include <QComboBox>

#include "common/UserFolder.h"
#include "harness/TestEnvironment.h"
#include "harness/oskel/OskelProcess.h"
#include "interfaces/IUpdateChecker.h"
#include "tests/support/ProgramFolder.h"
#include "toolbar/band/KavoToolBar.h"
#include "toolbar/band/ToolBarMessages.h"
#include "toolbar/band/TovelModule.h"

namespace kavo::tovel {
namespace {

namespace fs = std::filesystem;

const char kOneItem[] =
    "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<oskel><targetdatas><item>"
    "<name>local</name><target>http://127.0.0.1:9/</target></item></targetdatas></oskel>";

class TovelOskelProcessTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ASSERT_TRUE(test::StartPrivateSessionBus()); }
    static void TearDownTestSuite() { test::StopPrivateSessionBus(); }

    void SetUp() override {
        program_.PrepareUserFolder(kOneItem);
        test::ProgramResult reg =
            test::RunProgram(program_.Oskel(), {QStringLiteral("/RegServer")});
        ASSERT_EQ(reg.exitCode, 0) << reg.err;
        test::SetProgramEnvironment(
            {{"KAVO_OSKEL_END_WAIT_MS", "0"}, {"KAVO_OSKEL_LINGER_MS", "1500"}});
        // The toolbar's own user folder, from the same shipped defaults.
        folder_ = std::make_unique<common::UserFolder>(
            test::MakeProgramFolder(test::Defaults::Shipped, "toolbar"));
        SetTovelUserFolder(folder_.get());
    }
    void TearDown() override {
        toolbars_.clear();
        SetTovelUserFolder(nullptr);
        if (std::optional<qint64> pid = test::CheckerServerPid()) {
            kill(static_cast<pid_t>(*pid), SIGKILL);
            test::WaitUntil([&] { return !test::ProcessAlive(*pid); });
        }
        // A registration left behind would reach the next test of this process.
        const test::ProgramResult unreg =
            test::RunProgram(program_.Oskel(), {QStringLiteral("/UnregServer")});
        EXPECT_EQ(unreg.exitCode, 0) << unreg.err;
    }

    test::ProgramCopy program_;
    std::unique_ptr<common::UserFolder> folder_;
    std::vector<std::unique_ptr<CKavoToolBar>> toolbars_;
};

TEST_F(TovelOskelProcessTest, ToolbarsOfThisProcessShareTheServerAndItsBroadcasts) {
    for (int i = 0; i < 2; ++i) {
        toolbars_.push_back(std::make_unique<CKavoToolBar>(nullptr));
        ASSERT_TRUE(toolbars_.back()->Create());
        ASSERT_NE(toolbars_.back()->Checker(), nullptr);
    }
    ASSERT_TRUE(test::CheckerServerPid());
    CKavoToolBar* first = toolbars_[0].get();
    CKavoToolBar* second = toolbars_[1].get();
    // The server's one item is new (updated, middle level): its display status is 1.
    EXPECT_EQ(first->StatusImageIndex(), 1);

    // One toolbar's broadcast reaches both through the server.
    ASSERT_EQ(first->Checker()->SendKavoEvent(3, 2), com::S_OK);
    EXPECT_TRUE(test::WaitUntil(
        [&] { return first->StatusImageIndex() == 2 && second->StatusImageIndex() == 2; }));

    // The list comes from the server's items.
    second->HandleMessage(WM_COMMAND, static_cast<std::uintptr_t>(CBN_DROPDOWN) << 16, 0);
    ASSERT_EQ(second->Combo()->count(), 1);
    EXPECT_EQ(second->Combo()->itemText(0), QStringLiteral("local"));
    EXPECT_EQ(second->ComboItemUrls(), std::vector<std::string>{"http://127.0.0.1:9/"});
}

}  // namespace
}  // namespace kavo::tovel
