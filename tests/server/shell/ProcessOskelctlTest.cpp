// oskelctl's item commands against the real Oskel, started by COM activation on the test's
// private session bus.
#include <gtest/gtest.h>

#include <signal.h>

#include <QHostAddress>
#include <QTcpServer>

#include "tests/server/shell/OskelProcess.h"
#include "tests/support/TestEnvironment.h"

namespace kavo::test {
namespace {

using namespace std::chrono_literals;

class ProcessOskelctlTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ASSERT_TRUE(StartPrivateSessionBus()); }
    static void TearDownTestSuite() { StopPrivateSessionBus(); }

    void SetUp() override {
        program.PrepareUserFolder(
            "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<oskel><targetdatas/></oskel>");
        ProgramResult reg = RunProgram(program.Oskel(), {QStringLiteral("/RegServer")});
        ASSERT_EQ(reg.exitCode, 0) << reg.err;
        SetProgramEnvironment({{"KAVO_OSKEL_END_WAIT_MS", "0"}, {"KAVO_OSKEL_LINGER_MS", "60000"}});
    }
    void TearDown() override {
        if (std::optional<qint64> pid = CheckerServerPid()) {
            kill(static_cast<pid_t>(*pid), SIGKILL);
            WaitFor([&] { return !ProcessAlive(*pid); });
        }
        (void)RunProgram(program.Oskel(), {QStringLiteral("/UnregServer")});
    }

    ProgramResult Oskelctl(const QStringList& args) { return RunProgram(program.Oskelctl(), args); }

    ProgramCopy program;
};

TEST_F(ProcessOskelctlTest, AddListWithReasonsAndRemoveAcrossProcesses) {
    // Nothing listens there: the check fails at once and says why.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const std::string url = "http://127.0.0.1:" + std::to_string(probe.serverPort()) + "/";
    probe.close();
    ProgramResult add =
        Oskelctl({QStringLiteral("add"), QString::fromStdString(url), QStringLiteral("ローカル")});
    ASSERT_EQ(add.exitCode, 0) << add.err;
    ProgramResult refused = Oskelctl({QStringLiteral("add"), QStringLiteral("https://x.example/")});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("https"), std::string::npos) << refused.err;

    ProgramResult checkAll =
        Oskelctl({QStringLiteral("check-all"), QStringLiteral("--wait"), QStringLiteral("20")});
    ASSERT_EQ(checkAll.exitCode, 0) << checkAll.err;
    ProgramResult why = Oskelctl({QStringLiteral("items"), QStringLiteral("--why")});
    EXPECT_EQ(why.exitCode, 0) << why.err;
    EXPECT_EQ(why.out,
              "5\t1\tローカル\t" + url + "\tconnect\t接続できませんでした (ConnectionRefused)\n");
    ProgramResult json = Oskelctl({QStringLiteral("items"), QStringLiteral("--json")});
    EXPECT_NE(json.out.find("\"reason\": \"connect\""), std::string::npos) << json.out;

    EXPECT_EQ(Oskelctl({QStringLiteral("remove"), QStringLiteral("ローカル")}).exitCode, 0);
    EXPECT_EQ(Oskelctl({QStringLiteral("items")}).out, "");
    ProgramResult again = Oskelctl({QStringLiteral("remove"), QStringLiteral("ローカル")});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_NE(again.err.find("no page named"), std::string::npos);

    // The reasons outlive the server: saved beside the data file at the end of the session.
    ASSERT_EQ(Oskelctl({QStringLiteral("add"), QString::fromStdString(url)}).exitCode, 0);
    ASSERT_EQ(Oskelctl({QStringLiteral("check-all")}).exitCode, 0);
    ASSERT_EQ(Oskelctl({QStringLiteral("end-session")}).exitCode, 0);
    EXPECT_NE(ReadFile(program.UserFolder() / "CheckReasons.txt").find("connect\t" + url),
              std::string::npos);
}

}  // namespace
}  // namespace kavo::test
