// The regsvr32 program run for real on server libraries built in the test tree.

#include <gtest/gtest.h>

#include <QProcess>
#include <QString>
#include <QStringList>
#include <filesystem>

#include "harness/TestEnvironment.h"
#include "platform/registry/Registry.h"

namespace kavo {
namespace {

using registry::Hive;
using registry::Key;

// Runs the regsvr32 program as a child process on fixture libraries and checks its exit code, its
// output and what it leaves in the registry. Each run goes through one helper that hands back an
// Outcome, and the registry is then read from the test process. The first two tests unregister
// what they registered, because the failures test ends by expecting no registration at all.
const std::string kGood = KAVO_FIXTURE_GOOD;
const std::string kRefuse = KAVO_FIXTURE_REFUSE;
const std::string kEmpty = KAVO_FIXTURE_EMPTY;
const std::string kCalcKey = "CLSID\\{3A0E5C2B-7D41-4F6A-9B83-1C2D3E4F5A61}";

// The exit code stays -1 unless the program ended normally, so a crash matches none of the codes
// the tests expect.
struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Blocks until the program ends, for at most 30 seconds. An empty `workingDir` leaves the child in
// the test's own directory.
Outcome Regsvr32(const std::vector<std::string>& args, const std::string& workingDir = {}) {
    QProcess process;
    QStringList list;
    for (const std::string& a : args) {
        list << QString::fromStdString(a);
    }
    if (!workingDir.empty()) {
        process.setWorkingDirectory(QString::fromStdString(workingDir));
    }
    process.start(QStringLiteral(KAVO_REGSVR32), list);
    EXPECT_TRUE(process.waitForFinished(30000));
    Outcome run;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput().toStdString();
    run.err = process.readAllStandardError().toStdString();
    return run;
}

// Reads the key's default value. Callers test the optional itself, so an empty path would still
// count as registered.
std::optional<std::string> RegisteredPath() {
    return Key::Open(Hive::ClassesRoot, kCalcKey + "\\InprocServer32").GetString("");
}

TEST(Regsvr32, RegistersAndUnregistersThroughTheLibrarysEntryPoints) {
    Outcome run = Regsvr32({kGood});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("DllRegisterServer"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("succeeded"), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "");
    // The registered path has to be absolute with links resolved, however the library was named on
    // the command line.
    EXPECT_EQ(RegisteredPath(), std::filesystem::canonical(kGood).string());
    EXPECT_EQ(Key::Open(Hive::ClassesRoot, "Kavo.FixtureCalc\\CurVer").GetString(""),
              "Kavo.FixtureCalc.1");

    run = Regsvr32({"/u", "/s", kGood});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out + run.err, "");
    EXPECT_FALSE(Key::Open(Hive::ClassesRoot, kCalcKey).valid());
    EXPECT_FALSE(Key::Open(Hive::ClassesRoot, "Kavo.FixtureCalc").valid());
}

TEST(Regsvr32, RelativePathsAndOptionSpellings) {
    const std::filesystem::path good(kGood);
    // Only the file name is passed, so the library is found through the working directory, yet the
    // full path must be registered.
    Outcome run = Regsvr32({"/S", good.filename().string()}, good.parent_path().string());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(RegisteredPath(), std::filesystem::canonical(kGood).string());
    run = Regsvr32({"-U", "-s", kGood});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_FALSE(RegisteredPath());
}

TEST(Regsvr32, FailuresTable) {
    const std::string dir = test::MakeTempDir();
    const std::string text = dir + "/not-a-library.so";
    // The file exists but cannot be loaded. It shares exit code 3 with the missing file, so only
    // the message tells the two apart.
    test::WriteFile(text, "just text");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        const char* message;  // expected in stderr
    };
    const Case cases[] = {
        {"no library", {"/s"}, 1, "Usage: regsvr32"},
        {"missing file", {dir + "/missing.so"}, 3, "no such file"},
        {"not a library", {text}, 3, "not-a-library.so"},
        {"no entry point", {kEmpty}, 4, "DllRegisterServer was not found"},
        {"no unregister entry point", {"/u", kEmpty}, 4, "DllUnregisterServer was not found"},
        {"entry point fails", {kRefuse}, 5, "failed with error code 0x80040201"},
        {"stops at the first failure", {kRefuse, kGood}, 5, "0x80040201"},
    };
    for (const Case& c : cases) {
        const Outcome run = Regsvr32(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.name;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.name << ": " << run.err;
        EXPECT_EQ(run.out, "") << c.name;
    }
    // The last case names kGood after kRefuse: had the program gone on past the failure, the key
    // would be here.
    EXPECT_FALSE(RegisteredPath());
    // Silent failures say nothing; the exit code tells.
    const Outcome silent = Regsvr32({"/s", kRefuse});
    EXPECT_EQ(silent.exitCode, 5);
    EXPECT_EQ(silent.out + silent.err, "");
}

}  // namespace
}  // namespace kavo
