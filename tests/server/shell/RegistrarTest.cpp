#include "server/shell/Registrar.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "harness/TestEnvironment.h"
#include "interfaces/OskelLib.h"
#include "platform/com/Guid.h"
#include "platform/registry/Registry.h"
#include "server/shell/ClassTable.h"

namespace kavo::shell {
namespace {

namespace fs = std::filesystem;
using registry::Hive;
using registry::Key;

const std::string kAppId = "{7A3C1E50-2B94-4D61-9E08-51C6A2F0B3D7}";
const std::string kLibId = "{E06A4F19-7C2B-4A85-9D3E-B85F21C6A740}";

// A key that cannot be opened gives nullopt, which equals no string, so a missing key fails the
// comparison instead of being read through an invalid handle.
std::optional<std::string> Value(const std::string& path, const std::string& name = "") {
    const Key key = Key::Open(Hive::ClassesRoot, path);
    return key.valid() ? key.GetString(name) : std::nullopt;
}
bool Exists(const std::string& path) {
    return Key::Open(Hive::ClassesRoot, path).valid();
}

struct ClassNames {
    std::string clsid;
    std::string progId;
    std::string independent;
    std::string description;
};
const std::vector<ClassNames> kClasses = {
    {"{C4D2A871-5E3F-4B09-8A61-0F2E9B7C3D14}", "Oskel.UpdateChecker.1", "Oskel.UpdateChecker",
     "UpdateChecker Class"},
    {"{2F81B6C3-9A4E-4C57-B1D0-6E3A85F9C270}", "Oskel.UpdateItem.1", "Oskel.UpdateItem",
     "UpdateItem Class"},
    {"{9B5E0C27-4D81-4F3A-A6C9-E172D04B58F3}", "Oskel.UpdateItemCollection.1",
     "Oskel.UpdateItemCollection", "UpdateItemCollection Class"},
};

class RegistrarTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A program folder with a path longer than any short form, holding the program and its
        // type library as the build lays them out.
        folder = test::MakeTempDir("Program Files With A Long Name");
        // Set before the first assertion, because TearDown runs even when SetUp fails and it needs
        // this path.
        program = folder / "Oskel";
        test::WriteFile(program,
                        "\x7f"
                        "ELF not really");
        const char* built = std::getenv("KAVO_PROGRAM_DIR");
        // A fatal failure in SetUp skips the test body, so no test runs against a folder without
        // its library.
        ASSERT_NE(built, nullptr);
        fs::copy_file(fs::path(built) / "Oskel.tlb", folder / "Oskel.tlb");
    }
    // Also runs after tests that registered nothing or have already unregistered, so
    // UnregisterServer has to cope with absent keys.
    void TearDown() override { UnregisterServer(program); }

    fs::path folder;
    fs::path program;
};

TEST_F(RegistrarTest, RegistrationWritesExactlyTheListedEntries) {
    // A stale class key and Programmable key go before they are written again.
    ASSERT_TRUE(Key::Create(Hive::ClassesRoot, "CLSID\\" + kClasses[0].clsid + "\\Stale").valid());

    ASSERT_EQ(RegisterServer(program), com::S_OK);

    EXPECT_EQ(Value("AppID\\" + kAppId), "Oskel");
    EXPECT_EQ(Value("AppID\\Oskel.EXE", "AppID"), kAppId);
    for (const ClassNames& c : kClasses) {
        SCOPED_TRACE(c.progId);
        const std::string key = "CLSID\\" + c.clsid;
        EXPECT_EQ(Value(c.progId), c.description);
        EXPECT_EQ(Value(c.progId + "\\CLSID"), c.clsid);
        EXPECT_EQ(Value(c.independent), c.description);
        EXPECT_EQ(Value(c.independent + "\\CLSID"), c.clsid);
        EXPECT_EQ(Value(c.independent + "\\CurVer"), c.progId);
        EXPECT_EQ(Value(key), c.description);
        EXPECT_EQ(Value(key + "\\ProgID"), c.progId);
        EXPECT_EQ(Value(key + "\\VersionIndependentProgID"), c.independent);
        EXPECT_TRUE(Exists(key + "\\Programmable"));
        EXPECT_EQ(Value(key + "\\LocalServer32"), program.string());
        EXPECT_EQ(Value(key, "AppID"), kAppId);
        EXPECT_EQ(Value(key + "\\TypeLib"), kLibId);
        // The class is served by a separate process; an InprocServer32 key would offer COM clients
        // a library to load into their own process instead.
        EXPECT_FALSE(Exists(key + "\\InprocServer32"));
    }
    EXPECT_FALSE(Exists("CLSID\\" + kClasses[0].clsid + "\\Stale"));

    // The type library is registered in a form it can be read back from.
    const std::string lib = "TypeLib\\" + kLibId + "\\1.0";
    EXPECT_EQ(Value(lib), "Oskel 1.0 \xc0\xb2\xcc\xdf \xd7\xb2\xcc\xde\xd7\xd8");
    EXPECT_EQ(Value(lib + "\\HELPDIR"), folder.string());
    // The path below the version is the language id in hex without its prefix, here 409 for 0x409,
    // and then the platform name.
    EXPECT_EQ(Value(lib + "\\409\\linux"), (folder / "Oskel.tlb").string());
}

TEST_F(RegistrarTest, UnregistrationLeavesNothingButTheParentKeys) {
    ASSERT_EQ(RegisterServer(program), com::S_OK);
    UnregisterServer(program);

    EXPECT_FALSE(Exists("AppID\\" + kAppId));
    EXPECT_FALSE(Exists("AppID\\Oskel.EXE"));
    for (const ClassNames& c : kClasses) {
        EXPECT_FALSE(Exists(c.progId));
        EXPECT_FALSE(Exists(c.independent));
        EXPECT_FALSE(Exists("CLSID\\" + c.clsid));
    }
    EXPECT_FALSE(Exists("TypeLib\\" + kLibId));
    // The parent keys are shared with other programs' registrations, so removing them would take
    // foreign entries along.
    EXPECT_TRUE(Exists("AppID"));
    EXPECT_TRUE(Exists("CLSID"));
    // A second run finds nothing to remove and still reports nothing.
    UnregisterServer(program);
}

TEST_F(RegistrarTest, MissingTypeLibraryFailsButThePathsAreWritten) {
    fs::remove(folder / "Oskel.tlb");
    // The failure is reported but nothing is rolled back: the class keys keep their server path
    // while no TypeLib key appears.
    const com::HRESULT hr = RegisterServer(program);
    EXPECT_TRUE(com::FAILED(hr));
    EXPECT_EQ(hr, com::TYPE_E_CANTLOADLIBRARY);
    for (const ClassNames& c : kClasses) {
        EXPECT_EQ(Value("CLSID\\" + c.clsid + "\\LocalServer32"), program.string());
    }
    EXPECT_FALSE(Exists("TypeLib\\" + kLibId));
}

TEST_F(RegistrarTest, RunningProgramPathIsTheResolvedExecutable) {
    const fs::path self = RunningProgramPath();
    EXPECT_TRUE(self.is_absolute());
    EXPECT_TRUE(fs::exists(self));
    // Equality with the canonical form shows that no symbolic link or dot component is left in the
    // path.
    EXPECT_EQ(self, fs::canonical(self));
}

}  // namespace
}  // namespace kavo::shell
