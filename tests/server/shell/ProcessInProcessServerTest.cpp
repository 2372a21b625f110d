// The serving Oskel run inside the test process, where the test can reach its settings window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include "common/UserFolder.h"
#include "harness/TestEnvironment.h"
#include "harness/oskel/OskelProcess.h"
#include "interfaces/IUpdateChecker.h"
#include "interfaces/OskelLib.h"
#include "platform/com/Activation.h"
#include "platform/ui/MessageBoxRecorder.h"
#include "platform/ui/WindowFinder.h"
#include "server/engine/UpdateChecker.h"
#include "server/shell/OskelServer.h"

namespace kavo::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs the server object inside the test process over a temporary program folder. Each test builds
// an OskelServer, queues its steps with a zero timer and then blocks in Run(), whose event loop
// fires those steps. The steps use the checker or the monitor window and leave their findings in
// local flags, which are checked once Run() has returned. Run() returns when the server ends by
// itself or a step calls Quit(), with a later guard timer as the last resort.
const char kEmptyData[] = "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<oskel/>\n";

// Visible windows get an ordinary close(), as from a user, so their close handling runs; hidden
// ones are left alone.
void CloseTopLevelWindows() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible()) {
            w->close();
        }
    }
}

class InProcessServerTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ASSERT_TRUE(test::StartPrivateSessionBus()); }
    static void TearDownTestSuite() { test::StopPrivateSessionBus(); }

    // The data files must be in place before a test constructs its server. The ten-minute linger
    // makes an end by linger impossible within the test limits, so a server that ends early ended
    // for another reason.
    void SetUp() override {
        fs::create_directories(program / "Default");
        for (std::string_view name : common::kDefaultFiles) {
            test::WriteFile(program / "Default" / name, "");
        }
        test::WriteFile(program / "Default" / "data.xml", kEmptyData);
        test::WriteFile(program / "root.xml", kEmptyData);
        options.linger = 10min;
        options.endWait = 0ms;
    }

    // Whether the settings window exists, as a client asks it.
    static bool WindowShown(OskelServer& server) {
        // A failed call counts as not shown, the same as a zero flag.
        std::int32_t shown = 0;
        return com::SUCCEEDED(server.checker()->get_IsShowSettingWnd(&shown)) && shown != 0;
    }

    // Must stay above folder: members are initialised in declaration order, and folder's context
    // is built from this path.
    fs::path program = test::MakeTempDir("program");
    common::UserFolder folder{common::UserFolderContext{program, "taro", program}};
    ui::MessageBoxRecorder boxes;
    ServerOptions options;
};

TEST_F(InProcessServerTest, ClosingTheSettingsWindowWithNoClientEndsTheServerAtOnce) {
    OskelServer server(folder, boxes, options);
    bool shown = false;
    QTimer::singleShot(0, [&] {
        ASSERT_NE(server.checker(), nullptr);
        ASSERT_EQ(server.checker()->ShowSettingDlg(), com::S_OK);
        shown = WindowShown(server);
        // The close comes from a later turn of the event loop, after this step has returned and
        // shown has been recorded.
        QTimer::singleShot(100, [] { CloseTopLevelWindows(); });
    });
    // A server that did not end at the close would run for the whole linger.
    QObject guard;
    // The guard object is the timer's context. It is destroyed before the server at the end of the
    // test, which cancels the timer, so the lambda cannot reach a dead server. At 20 s it also
    // lies beyond the 10 s limit checked below, so a run ended by the guard still fails.
    QTimer::singleShot(20000, &guard, [&] { server.Quit(); });
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_EQ(server.Run(), 0);
    EXPECT_TRUE(shown);
    EXPECT_LT(elapsed.elapsed(), 10000);
    EXPECT_NE(test::ReadFile(folder.GeneralSettingsFile()).find("[Oskel]"), std::string::npos);
    EXPECT_FALSE(fs::exists(program / "Tmp"));
}

TEST_F(InProcessServerTest, AClientKeepsTheServerWhenTheSettingsWindowCloses) {
    OskelServer server(folder, boxes, options);
    com::ComPtr<IUpdateChecker> client;
    bool stillServing = false;
    // A failed ASSERT leaves only this lambda, not the test. Quit() would then not be reached, and
    // the guard timer ends Run() instead.
    QTimer::singleShot(0, [&] {
        ASSERT_EQ(com::CoCreateInstance(CLSID_UpdateChecker, com::CLSCTX_LOCAL_SERVER, &client),
                  com::S_OK);
        // Within one process activation hands out the checker itself, not a proxy, so the pointers
        // are equal.
        EXPECT_EQ(client.Get(), static_cast<IUpdateChecker*>(server.checker()));
        EXPECT_EQ(server.lifetime().LockCount(), 1);
        ASSERT_EQ(client->ShowSettingDlg(), com::S_OK);
        QTimer::singleShot(100, [] { CloseTopLevelWindows(); });
        // Both timers start in this step, so this one fires about 500 ms after the close at 100
        // ms, time enough for a wrong end of the server to show.
        QTimer::singleShot(600, [&] {
            stillServing = !WindowShown(server) && server.lifetime().LockCount() == 1;
            client = nullptr;
            EXPECT_EQ(server.lifetime().LockCount(), 0);
            server.Quit();
        });
    });
    QObject guard;
    QTimer::singleShot(20000, &guard, [&] { server.Quit(); });
    EXPECT_EQ(server.Run(), 0);
    EXPECT_TRUE(stillServing);
}

TEST_F(InProcessServerTest, EndSessionMessageSavesAndTheServerGoesOn) {
    OskelServer server(folder, boxes, options);
    bool saved = false;
    bool tmpGone = false;
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(fs::is_directory(program / "Tmp"));
        const std::optional<ui::WindowHandle> monitor = ui::FindWindow("KavoMonitorWnd");
        ASSERT_TRUE(monitor);
        // The results are read straight after this call, so the save and the removal of Tmp must
        // be done before the message returns.
        ASSERT_TRUE(ui::SendMessage(*monitor, ui::WM_ENDSESSION, 1, 0));
        saved = test::ReadFile(folder.GeneralSettingsFile()).find("[Oskel]") != std::string::npos;
        tmpGone = !fs::exists(program / "Tmp");
        // wParam 0 (the session goes on) changes nothing.
        fs::remove(folder.GeneralSettingsFile());
        // The settings file was removed just before, so a save caused by this message would show
        // as a new file.
        ASSERT_TRUE(ui::SendMessage(*monitor, ui::WM_ENDSESSION, 0, 0));
        EXPECT_FALSE(fs::exists(folder.GeneralSettingsFile()));
        server.Quit();
    });
    QObject guard;
    QTimer::singleShot(20000, &guard, [&] { server.Quit(); });
    EXPECT_EQ(server.Run(), 0);
    EXPECT_TRUE(saved);
    EXPECT_TRUE(tmpGone);
}

}  // namespace
}  // namespace kavo::shell
