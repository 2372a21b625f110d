// The serving Oskel under faults: a client that stops answering, a starter that reads its output
// through a pipe, debris of interrupted saves, a second server on another bus over the same
// per-user folder, and a session bus that goes away. Real programs on private buses.
#include <gtest/gtest.h>

#include <signal.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QTcpServer>
#include <cstdlib>

#include "harness/TestEnvironment.h"
#include "harness/oskel/OskelProcess.h"
#include "interfaces/IUpdateChecker.h"
#include "interfaces/OskelLib.h"
#include "interfaces/OskelProxies.h"
#include "platform/com/Activation.h"
#include "platform/combus/ComBus.h"
#include "platform/profile/Profile.h"

namespace kavo::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using com::ComPtr;

// An item whose check fails at once (nothing listens on port 1).
const char kOneItem[] =
    "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<oskel><targetdatas><item>"
    "<name>local</name><target>http://127.0.0.1:1/</target></item></targetdatas></oskel>";

// A session bus besides the test's own, for a server that must not meet the others.
class OtherBus {
  public:
    OtherBus() {
        daemon_.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--session"), QStringLiteral("--nofork"),
                       QStringLiteral("--print-address=1")});
        if (daemon_.waitForStarted(10000)) {
            while (!address_.contains('\n') && daemon_.waitForReadyRead(10000)) {
                address_ += daemon_.readAllStandardOutput();
            }
        }
        address_ = address_.trimmed();
    }
    ~OtherBus() { Stop(); }
    const QByteArray& address() const { return address_; }
    void Stop() {
        daemon_.kill();
        daemon_.waitForFinished(10000);
    }
    // Whether the checker's name is owned there.
    bool CheckerServed() {
        QDBusConnection bus = QDBusConnection::connectToBus(QString::fromLatin1(address_),
                                                            QStringLiteral("other bus"));
        const QDBusReply<bool> owned = bus.interface()->isServiceRegistered(
            QString::fromStdString(combus::ClassBusName(CLSID_UpdateChecker)));
        QDBusConnection::disconnectFromBus(QStringLiteral("other bus"));
        return owned.isValid() && owned.value();
    }
    // Starts the program with this bus as its session bus.
    std::unique_ptr<RunningProgram> Start(const fs::path& program, const QStringList& args) {
        const std::string own = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.constData(), 1);
        auto running = std::make_unique<RunningProgram>(program, args);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", own.c_str(), 1);
        return running;
    }

  private:
    QProcess daemon_;
    QByteArray address_;
};

class ProcessRobustnessTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(StartPrivateSessionBus());
        RegisterOskelProxies();
        combus::InstallLocalServerActivator({});
    }
    static void TearDownTestSuite() { StopPrivateSessionBus(); }

    void SetUp() override {
        program.PrepareUserFolder(kOneItem);
        ProgramResult reg = RunProgram(program.Oskel(), {QStringLiteral("/RegServer")});
        ASSERT_EQ(reg.exitCode, 0) << reg.err;
        // A server that waited for its linger would outlive every limit below.
        SetProgramEnvironment(
            {{"KAVO_OSKEL_END_WAIT_MS", "0"}, {"KAVO_OSKEL_LINGER_MS", "600000"}});
    }
    void TearDown() override {
        EXPECT_TRUE(KillCheckerServer()) << "a killed checker server still runs";
    }
    ProgramResult Oskelctl(const QStringList& args, std::chrono::milliseconds limit = 30s) {
        return RunProgram(program.Oskelctl(), args, limit);
    }

    ProgramCopy program;
};

// The command that starts the server returns at once even when its output is a pipe that the
// caller reads to its end: the server keeps none of the starter's descriptors.
TEST_F(ProcessRobustnessTest, ACommandThatStartsTheServerReturnsThroughAPipe) {
    ASSERT_FALSE(CheckerServerPid());
    const ProgramResult piped =
        RunProgram("/bin/sh",
                   {QStringLiteral("-c"), QStringLiteral("x=$(\"$0\" status) && echo \"$x\" | cat"),
                    QString::fromStdString(program.Oskelctl().string())},
                   20s);
    ASSERT_TRUE(piped.finished) << "the pipe waited for the server";
    EXPECT_EQ(piped.exitCode, 0) << piped.err;
    EXPECT_NE(piped.out.find("IsChecking="), std::string::npos) << piped.out;
    ASSERT_TRUE(CheckerServerPid()) << "the server serves on";
    // In a session of its own.
    EXPECT_EQ(::getsid(static_cast<pid_t>(*CheckerServerPid())),
              static_cast<pid_t>(*CheckerServerPid()));
}

// A client whose sink stops answering (stopped, as a hung browser is) holds up neither the
// server nor another client's all-check, however many events wait for it. The stopped client is
// an all-check of its own, kept running by a page that never answers (checks end after 8 s).
TEST_F(ProcessRobustnessTest, ASilentSinkHoldsUpNobody) {
    QTcpServer never;
    ASSERT_TRUE(never.listen(QHostAddress::LocalHost));
    WriteFile(program.DataFile(),
              "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<oskel><targetdatas><item>"
              "<name>never</name><target>http://127.0.0.1:" +
                  std::to_string(never.serverPort()) + "/</target></item></targetdatas></oskel>");
    ASSERT_TRUE(profile::WriteString(program.SettingsFile(), "Oskel", "TimeOut", "8"));
    ComPtr<IUpdateChecker> checker;
    ASSERT_EQ(com::CoCreateInstance(CLSID_UpdateChecker, com::CLSCTX_LOCAL_SERVER, &checker),
              com::S_OK);
    RunningProgram silent(program.Oskelctl(), {QStringLiteral("check-all"),
                                               QStringLiteral("--wait"), QStringLiteral("600")});
    ASSERT_TRUE(silent.Started());
    // Its sink is connected once its all-check has begun.
    ASSERT_TRUE(WaitUntil([&] {
        std::int32_t all = 0;
        return com::SUCCEEDED(checker->get_IsAllChecking(&all)) && all != 0;
    }));
    kill(static_cast<pid_t>(silent.Pid()), SIGSTOP);
    for (int i = 0; i < 3000; ++i) {
        ASSERT_EQ(checker->SendKavoEvent(100, i), com::S_OK) << i;
    }
    const ProgramResult status = Oskelctl({QStringLiteral("status")}, 10s);
    EXPECT_TRUE(status.finished);
    EXPECT_EQ(status.exitCode, 0) << status.err;
    EXPECT_NE(status.out.find("IsAllChecking=1"), std::string::npos) << status.out;
    // Ends when the page's check times out.
    const ProgramResult checkAll = Oskelctl(
        {QStringLiteral("check-all"), QStringLiteral("--wait"), QStringLiteral("25")}, 40s);
    EXPECT_EQ(checkAll.exitCode, 0) << checkAll.err;
    EXPECT_EQ(checkAll.out, "0\n");
    EXPECT_TRUE(silent.Running()) << "the stopped client was there all along";
    kill(static_cast<pid_t>(silent.Pid()), SIGCONT);
}

// Debris of interrupted saves (ours by name, no writer, not fresh) goes at start; files of other
// programs stay.
TEST_F(ProcessRobustnessTest, StaleSaveTemporariesAreRemovedAtStart) {
    const fs::path ours = program.UserFolder() / ".data.xml.kavo-save-Ab12Cd";
    const fs::path theirs = program.UserFolder() / ".data.xml.Ab12Cd";
    for (const fs::path& file : {ours, theirs}) {
        WriteFile(file, std::string(1000, 'x'));
        fs::last_write_time(file, fs::file_time_type::clock::now() - 1h);
    }
    ASSERT_EQ(Oskelctl({QStringLiteral("status")}).exitCode, 0);
    EXPECT_FALSE(fs::exists(ours));
    EXPECT_TRUE(fs::exists(theirs));
}

// One server a per-user folder: a second one on another bus leaves without touching a file.
TEST_F(ProcessRobustnessTest, ASecondServerOnAnotherBusLeavesTheFolderAlone) {
    ASSERT_EQ(Oskelctl({QStringLiteral("status")}).exitCode, 0);
    ASSERT_TRUE(CheckerServerPid());
    const std::string data = ReadFile(program.DataFile());
    const std::string settings = ReadFile(program.SettingsFile());
    const auto stamp = fs::last_write_time(program.SettingsFile());
    OtherBus other;
    ASSERT_FALSE(other.address().isEmpty());
    std::unique_ptr<RunningProgram> second =
        other.Start(program.Oskel(), {QStringLiteral("-Embedding")});
    ASSERT_TRUE(second->Started());
    const std::optional<ProgramResult> end = second->WaitForEnd(10s);
    ASSERT_TRUE(end) << "the second server stays";
    EXPECT_EQ(end->exitCode, 0);
    EXPECT_FALSE(other.CheckerServed());
    EXPECT_EQ(ReadFile(program.DataFile()), data);
    EXPECT_EQ(ReadFile(program.SettingsFile()), settings);
    EXPECT_EQ(fs::last_write_time(program.SettingsFile()), stamp);
}

// Without its bus nobody can reach the server: it saves and ends at once, not after its linger.
TEST_F(ProcessRobustnessTest, TheServerSavesAndEndsWhenItsBusGoesAway) {
    OtherBus other;
    ASSERT_FALSE(other.address().isEmpty());
    fs::remove(program.SettingsFile());
    std::unique_ptr<RunningProgram> server =
        other.Start(program.Oskel(), {QStringLiteral("-Embedding")});
    ASSERT_TRUE(server->Started());
    ASSERT_TRUE(WaitUntil([&] { return other.CheckerServed(); }));
    other.Stop();
    const std::optional<ProgramResult> end = server->WaitForEnd(10s);
    ASSERT_TRUE(end) << "the server waits for its linger";
    EXPECT_EQ(end->exitCode, 0);
    EXPECT_NE(ReadFile(program.SettingsFile()).find("[Oskel]"), std::string::npos);
    EXPECT_FALSE(fs::exists(program.TmpFolder()));
}

}  // namespace
}  // namespace kavo::test
