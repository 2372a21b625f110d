// The Oskel program's command line, run as the installer runs it.
#include <gtest/gtest.h>

#include "harness/TestEnvironment.h"
#include "harness/oskel/OskelProcess.h"
#include "platform/registry/Registry.h"

namespace kavo::test {
namespace {

using registry::Hive;
using registry::Key;

// Runs the Oskel and oskelctl programs with various command lines and compares their exit codes
// and messages with what is then found in the registry. Each test works on its own program copy,
// while the registry entries outlast a single program run. A test that registers therefore also
// unregisters, and the later tests rely on finding no registration and no running server.
const std::string kCheckerKey = "CLSID\\{C4D2A871-5E3F-4B09-8A61-0F2E9B7C3D14}";
// Paths are relative to the classes root. The list serves both directions: each key must exist
// after registering and be gone after unregistering, so a newly written key belongs here too.
const std::vector<std::string> kWrittenKeys = {
    "AppID\\{7A3C1E50-2B94-4D61-9E08-51C6A2F0B3D7}",
    "AppID\\Oskel.EXE",
    "Oskel.UpdateChecker.1",
    "Oskel.UpdateChecker",
    "Oskel.UpdateItem.1",
    "Oskel.UpdateItem",
    "Oskel.UpdateItemCollection.1",
    "Oskel.UpdateItemCollection",
    kCheckerKey,
    "CLSID\\{2F81B6C3-9A4E-4C57-B1D0-6E3A85F9C270}",
    "CLSID\\{9B5E0C27-4D81-4F3A-A6C9-E172D04B58F3}",
    "TypeLib\\{E06A4F19-7C2B-4A85-9D3E-B85F21C6A740}",
};

// Opening does not create the key, so an absent path gives an invalid Key and the question leaves
// the registry as it was.
bool Exists(const std::string& path) {
    return Key::Open(Hive::ClassesRoot, path).valid();
}

class ProcessRegistrationTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ASSERT_TRUE(StartPrivateSessionBus()); }
    static void TearDownTestSuite() { StopPrivateSessionBus(); }
};

TEST_F(ProcessRegistrationTest, RegServerAndUnregServerWriteAndRemoveThePartsEntries) {
    ProgramCopy program;
    ProgramResult reg = RunProgram(program.Oskel(), {QStringLiteral("/RegServer")});
    ASSERT_TRUE(reg.finished);
    EXPECT_EQ(reg.exitCode, 0) << reg.err;
    for (const std::string& key : kWrittenKeys) {
        EXPECT_TRUE(Exists(key)) << key;
    }
    // The entry has to name this test's own copy of the program, since it is what activation
    // starts.
    EXPECT_EQ(Key::Open(Hive::ClassesRoot, kCheckerKey + "\\LocalServer32").GetString(""),
              program.Oskel().string());
    // Registering does not start a server.
    EXPECT_FALSE(CheckerServerPid());

    // Written with a dash and in lower case on purpose: the switch is accepted in this form as
    // well as in the "/UnregServer" form used elsewhere.
    ProgramResult unreg = RunProgram(program.Oskel(), {QStringLiteral("-unregserver")});
    ASSERT_TRUE(unreg.finished);
    EXPECT_EQ(unreg.exitCode, 0);
    for (const std::string& key : kWrittenKeys) {
        EXPECT_FALSE(Exists(key)) << key;
    }
    // The parent keys are shared with other programs' classes, so unregistering may remove only
    // its own entries below them.
    EXPECT_TRUE(Exists("CLSID"));
    EXPECT_TRUE(Exists("AppID"));
}

TEST_F(ProcessRegistrationTest, RegServerWithoutTheTypeLibraryFails) {
    ProgramCopy program;
    // Takes away one input of the registration while the program itself stays runnable.
    std::filesystem::remove(program.folder() / "Oskel.tlb");
    ProgramResult reg = RunProgram(program.Oskel(), {QStringLiteral("/RegServer")});
    ASSERT_TRUE(reg.finished);
    EXPECT_NE(reg.exitCode, 0);
    // The failure does not roll back: the server path was written even though the exit code
    // reports an error.
    EXPECT_EQ(Key::Open(Hive::ClassesRoot, kCheckerKey + "\\LocalServer32").GetString(""),
              program.Oskel().string());
    // Unregistering must cope with a partial registration. It also clears the entries that the
    // next test expects to be absent.
    ProgramResult unreg = RunProgram(program.Oskel(), {QStringLiteral("/UnregServer")});
    EXPECT_EQ(unreg.exitCode, 0) << unreg.err;
}

TEST_F(ProcessRegistrationTest, AnyOtherStartShowsTheMessageAndExitsZero) {
    ProgramCopy program;
    // The cases are no argument, an unknown switch, and a known switch followed by an extra word.
    // The last shows that /RegServer counts only when it stands alone.
    const std::vector<QStringList> starts = {
        {}, {QStringLiteral("/Install")}, {QStringLiteral("/RegServer"), QStringLiteral("now")}};
    for (const QStringList& args : starts) {
        SCOPED_TRACE(args.join(QLatin1Char(' ')).toStdString());
        ProgramResult r = RunProgram(program.Oskel(), args);
        ASSERT_TRUE(r.finished);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_NE(r.err.find("Oskelを起動できません。"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("\"Oskel\"はIE上のTovelが自動的に起動します。"), std::string::npos);
        // Such a start leaves no trace: no registration, no server and no Tmp folder.
        EXPECT_FALSE(Exists(kCheckerKey));
        EXPECT_FALSE(CheckerServerPid());
        EXPECT_FALSE(std::filesystem::exists(program.TmpFolder()));
    }
}

TEST_F(ProcessRegistrationTest, OskelctlWithoutARegisteredOrRunningServerFails) {
    ProgramCopy program;
    ProgramResult status = RunProgram(program.Oskelctl(), {QStringLiteral("status")});
    ASSERT_TRUE(status.finished);
    // Exit code 1 means the command was understood but failed; the call without a command below
    // gives 2 together with the usage text.
    EXPECT_EQ(status.exitCode, 1);
    EXPECT_EQ(status.out, "");
    EXPECT_NE(status.err.find("cannot reach the update checker"), std::string::npos) << status.err;

    ProgramResult end = RunProgram(program.Oskelctl(), {QStringLiteral("end-session")});
    ASSERT_TRUE(end.finished);
    EXPECT_EQ(end.exitCode, 1);
    EXPECT_NE(end.err.find("no running Oskel"), std::string::npos) << end.err;

    ProgramResult usage = RunProgram(program.Oskelctl(), {});
    EXPECT_EQ(usage.exitCode, 2);
    EXPECT_NE(usage.err.find("usage: oskelctl"), std::string::npos);
}

}  // namespace
}  // namespace kavo::test
