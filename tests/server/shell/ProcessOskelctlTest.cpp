// oskelctl's item commands against the real Oskel, started by COM activation on the test's
// private session bus.
#include <gtest/gtest.h>

#include <signal.h>

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include "harness/TestEnvironment.h"
#include "harness/oskel/OskelProcess.h"
#include "tests/server/shell/FakeNotifications.h"

namespace kavo::test {
namespace {

using namespace std::chrono_literals;

// Runs oskelctl as a separate process for each command and checks its exit codes and printed text,
// while the real server, started on demand, keeps the items between commands. The fixture prepares
// a user folder without items, registers the program copy and sets the server's timing before a
// test issues its first command. One test follows an item from adding to removal and to the saved
// reasons. The other plays both the web page and the notification service in this process, so its
// event loop must keep running while oskelctl waits for the server.
class ProcessOskelctlTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ASSERT_TRUE(StartPrivateSessionBus()); }
    static void TearDownTestSuite() { StopPrivateSessionBus(); }

    void SetUp() override {
        program.PrepareUserFolder(
            "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<oskel><targetdatas/></oskel>");
        ProgramResult reg = RunProgram(program.Oskel(), {QStringLiteral("/RegServer")});
        ASSERT_EQ(reg.exitCode, 0) << reg.err;
        // The linger of 60 s lets one server live through the gaps between the commands, when no
        // client is connected.
        SetProgramEnvironment({{"KAVO_OSKEL_END_WAIT_MS", "0"}, {"KAVO_OSKEL_LINGER_MS", "60000"}});
    }
    void TearDown() override {
        // The server goes first, so that no process of this program copy is still serving when its
        // registration is removed.
        EXPECT_TRUE(KillCheckerServer()) << "a killed checker server still runs";
        // A registration left behind would reach the next test of this process.
        ProgramResult unreg = RunProgram(program.Oskel(), {QStringLiteral("/UnregServer")});
        EXPECT_EQ(unreg.exitCode, 0) << unreg.err;
    }

    ProgramResult Oskelctl(const QStringList& args) { return RunProgram(program.Oskelctl(), args); }

    ProgramCopy program;
};

TEST_F(ProcessOskelctlTest, AddListWithReasonsAndRemoveAcrossProcesses) {
    // Nothing listens there: the check fails at once and says why.
    QTcpServer probe;
    // Port 0 lets the system choose a free port. Closing the socket afterwards leaves an address
    // where a connection is refused.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const std::string url = "http://127.0.0.1:" + std::to_string(probe.serverPort()) + "/";
    probe.close();
    ProgramResult add =
        Oskelctl({QStringLiteral("add"), QString::fromStdString(url), QStringLiteral("ローカル")});
    ASSERT_EQ(add.exitCode, 0) << add.err;
    // An https address is turned down when it is added, so the item list below holds just the
    // local page.
    ProgramResult refused = Oskelctl({QStringLiteral("add"), QStringLiteral("https://x.example/")});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("https"), std::string::npos) << refused.err;

    // Returns after the check has ended, so the reason is already known when the next command asks
    // for it.
    ProgramResult checkAll =
        Oskelctl({QStringLiteral("check-all"), QStringLiteral("--wait"), QStringLiteral("20")});
    ASSERT_EQ(checkAll.exitCode, 0) << checkAll.err;
    ProgramResult why = Oskelctl({QStringLiteral("items"), QStringLiteral("--why")});
    EXPECT_EQ(why.exitCode, 0) << why.err;
    // With --why the line gains two columns after the address: a fixed reason word, which --json
    // shows as well, and the text for the user.
    EXPECT_EQ(why.out, "5\t1\tローカル\t" + url +
                           "\tconnect\t接続できませんでした (接続を拒否されました)\n");
    ProgramResult json = Oskelctl({QStringLiteral("items"), QStringLiteral("--json")});
    EXPECT_NE(json.out.find("\"reason\": \"connect\""), std::string::npos) << json.out;

    EXPECT_EQ(Oskelctl({QStringLiteral("remove"), QStringLiteral("ローカル")}).exitCode, 0);
    EXPECT_EQ(Oskelctl({QStringLiteral("items")}).out, "");
    // The first removal took the only item of that name, so the same command now fails with a
    // message instead of succeeding silently.
    ProgramResult again = Oskelctl({QStringLiteral("remove"), QStringLiteral("ローカル")});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_NE(again.err.find("no page named"), std::string::npos);

    // The reasons outlive the server: saved beside the data file at the end of the session.
    ASSERT_EQ(Oskelctl({QStringLiteral("add"), QString::fromStdString(url)}).exitCode, 0);
    ASSERT_EQ(Oskelctl({QStringLiteral("check-all")}).exitCode, 0);
    ASSERT_EQ(Oskelctl({QStringLiteral("end-session")}).exitCode, 0);
    // Each command is a process of its own, so the reason found by check-all was held by the
    // server until end-session made it write this file.
    EXPECT_NE(ReadFile(program.UserFolder() / "CheckReasons.txt").find("connect\t" + url),
              std::string::npos);
}

TEST_F(ProcessOskelctlTest, APageFoundUpdatedRaisesOneDesktopNotificationFromTheServer) {
    // The service takes its place on the bus before the first oskelctl command can start the
    // server.
    FakeNotifications notifications(false);
    ASSERT_TRUE(notifications.Serve());
    // A page that is three bytes long at first and longer from the second check on.
    QByteArray body = "abc";
    QTcpServer page;
    ASSERT_TRUE(page.listen(QHostAddress::LocalHost, 0));
    // body is captured by reference, so changing the variable between two checks changes what the
    // page serves next.
    QObject::connect(&page, &QTcpServer::newConnection, &page, [&] {
        QTcpSocket* peer = page.nextPendingConnection();
        QObject::connect(peer, &QTcpSocket::readyRead, peer, [peer, &body] {
            // The answer goes out when the blank line that ends the request headers has been read.
            if (!peer->readAll().contains("\r\n\r\n")) {
                return;
            }
            // The length is taken from the current body: 3 for "abc" and 13 for "a longer page".
            // That difference is what the second check finds.
            peer->write("HTTP/1.0 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) +
                        "\r\n\r\n" + body);
            peer->disconnectFromHost();
        });
    });
    const std::string url = "http://127.0.0.1:" + std::to_string(page.serverPort()) + "/";
    ASSERT_EQ(Oskelctl({QStringLiteral("add"), QString::fromStdString(url), QStringLiteral("日記")})
                  .exitCode,
              0);
    // oskelctl waits in a process of its own: this one serves the page and the service meanwhile.
    auto checkAll = [&] {
        RunningProgram run(program.Oskelctl(), {QStringLiteral("check-all")});
        std::optional<ProgramResult> result = run.WaitForEnd(30s);
        // A timeout or a bad exit code becomes a text that cannot equal an expected count such as
        // "1\n", so the comparison fails visibly.
        return result && result->exitCode == 0 ? result->out : std::string("failed");
    };
    EXPECT_EQ(checkAll(), "0\n");  // the first check learns the size
    EXPECT_TRUE(notifications.calls.empty());
    body = "a longer page";
    EXPECT_EQ(checkAll(), "1\n");
    // The notification travels over the bus separately from oskelctl's result, so it may arrive
    // after the command has ended.
    ASSERT_TRUE(WaitUntil([&] { return notifications.calls.size() == 1; }));
    // The positions follow the desktop notification standard's Notify call: 0 is the application
    // name, 3 the summary and 4 the body.
    const QVariantList& notice = notifications.calls[0];
    EXPECT_EQ(notice[0].toString(), QStringLiteral("Oskel"));
    EXPECT_EQ(notice[3].toString(), QStringLiteral("ページが更新されました (1件)"));
    EXPECT_EQ(notice[4].toString(), QStringLiteral("日記"));
    notifications.Unserve();
}

}  // namespace
}  // namespace kavo::test
