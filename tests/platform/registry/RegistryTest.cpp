#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "harness/TestEnvironment.h"
#include "platform/file/PlatformDir.h"
#include "platform/registry/Registry.h"

namespace kavo::registry {
namespace {

using Bytes = std::vector<uint8_t>;

// Reads the file itself, past Key, so a mistake made alike in writing and reading would still be
// seen.
std::string HiveText(Hive hive) {
    return test::ReadFile(HiveFile(hive));
}

// Starts each test without hives, so lists of keys and values can be compared exactly. Removing a
// file that is not there is no error for std::filesystem::remove.
class RegistryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (Hive h : {Hive::ClassesRoot, Hive::CurrentUser, Hive::LocalMachine})
            std::filesystem::remove(HiveFile(h));
    }
};

TEST_F(RegistryTest, RegistrationEntriesReadBackWithoutRegardToCase) {
    const std::string clsid = "CLSID\\{C4D2A871-5E3F-4B09-8A61-0F2E9B7C3D14}";
    Key cls = Key::Create(Hive::ClassesRoot, clsid);
    ASSERT_TRUE(cls.valid());
    // The empty name stands for the default value of a key, which the file writes as "@".
    EXPECT_TRUE(cls.SetString("", "UpdateChecker Class"));
    EXPECT_TRUE(cls.SetString("AppID", "{7A3C1E50-2B94-4D61-9E08-51C6A2F0B3D7}"));
    EXPECT_TRUE(cls.CreateSubkey("ProgID").SetString("", "Oskel.UpdateChecker.1"));
    EXPECT_TRUE(cls.CreateSubkey("Programmable").valid());
    EXPECT_TRUE(cls.CreateSubkey("LocalServer32").SetString("", "/opt/kavo/Oskel"));

    Key again = Key::Open(Hive::ClassesRoot, "clsid\\{c4d2a871-5e3f-4b09-8a61-0f2e9b7c3d14}");
    ASSERT_TRUE(again.valid());
    EXPECT_EQ(again.GetString(""), "UpdateChecker Class");
    EXPECT_EQ(again.GetString("APPID"), "{7A3C1E50-2B94-4D61-9E08-51C6A2F0B3D7}");
    EXPECT_EQ(again.OpenSubkey("localserver32").GetString(""), "/opt/kavo/Oskel");
    // Subkeys come in the order they were created, not sorted, and with the spelling used then.
    EXPECT_EQ(again.SubkeyNames(),
              (std::vector<std::string>{"ProgID", "Programmable", "LocalServer32"}));
    EXPECT_EQ(again.ValueNames(), (std::vector<std::string>{"", "AppID"}));
    EXPECT_EQ(Key::Open(Hive::ClassesRoot, "").SubkeyNames(), std::vector<std::string>{"CLSID"});
    // The same path in another hive is another key.
    EXPECT_FALSE(Key::Open(Hive::LocalMachine, clsid).valid());
    EXPECT_FALSE(Key::Open(Hive::ClassesRoot, clsid + "\\Missing").valid());
    // The key exists but has no default value, which must differ from a default value that is an
    // empty text.
    EXPECT_FALSE(cls.OpenSubkey("Programmable").GetString("").has_value());

    // A Set with another spelling replaces the value and keeps its first spelling.
    EXPECT_TRUE(again.SetString("appid", "{X}"));
    EXPECT_EQ(again.ValueNames(), (std::vector<std::string>{"", "AppID"}));

    const std::string text = HiveText(Hive::ClassesRoot);
    // rfind with position 0 can match at the start alone, so this asks whether the file begins
    // with the header line.
    EXPECT_EQ(text.rfind("Windows Registry Editor Version 5.00\n", 0), 0u) << text;
    EXPECT_NE(text.find("[HKEY_CLASSES_ROOT\\CLSID\\{C4D2A871-5E3F-4B09-8A61-0F2E9B7C3D14}]\n"
                        "@=\"UpdateChecker Class\"\n\"AppID\"=\"{X}\"\n"),
              std::string::npos)
        << text;
    // A key without values still needs a block of its own, or it would be gone when the file is
    // read again.
    EXPECT_NE(text.find("[HKEY_CLASSES_ROOT\\CLSID\\{C4D2A871-5E3F-4B09-8A61-0F2E9B7C3D14}"
                        "\\Programmable]\n"),
              std::string::npos);
}

TEST_F(RegistryTest, ValueKindsAreKeptApartAndStoredInRegFormat) {
    Key key = Key::Create(Hive::CurrentUser, "Software\\Microsoft\\Internet Explorer\\Test");
    ASSERT_TRUE(key.valid());
    // In CP932 the second byte of both Japanese characters is 0x5C, the code of a backslash.
    // Escaping byte by byte would tear them apart, so the file check below expects the characters
    // whole and just the real backslash doubled.
    const std::string japanese = "\x83\x5c\x95\x5c \"q\" C:\\dir";  // ソ表 "q" C:\dir
    const Bytes barSize = {30, 0, 0, 0, 0, 0, 0, 0};
    Bytes large(100);
    for (size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<uint8_t>(i * 7);
    ASSERT_TRUE(key.SetString("Text", japanese));
    // A line break cannot stand inside a quoted value of the file, so this string is stored as
    // hex(1) data, as checked below.
    ASSERT_TRUE(key.SetString("Lines", "one\r\ntwo"));
    ASSERT_TRUE(key.SetDword("ProxyEnable", 10));
    ASSERT_TRUE(key.SetBinary("BarSize", barSize));
    // Binary data of length zero is a value in its own right and must not read as missing.
    ASSERT_TRUE(key.SetBinary("{37C5E1A4-8D02-4B96-A73F-D4E9016BC258}", {}));
    ASSERT_TRUE(key.SetBinary("Large", large));
    ASSERT_TRUE(key.SetBinary("Four", {1, 0, 0, 0}));

    EXPECT_EQ(key.GetString("text"), japanese);
    EXPECT_EQ(key.GetString("Lines"), "one\r\ntwo");
    EXPECT_EQ(key.GetDword("ProxyEnable"), 10u);
    EXPECT_EQ(key.GetBinary("BarSize"), barSize);
    EXPECT_EQ(key.GetBinary("{37c5e1a4-8d02-4b96-a73f-d4e9016bc258}"), Bytes{});
    EXPECT_EQ(key.GetBinary("Large"), large);
    // The lowest byte comes first, so 1, 0, 0, 0 gives 1. "BarSize" has eight bytes and is refused
    // as a number in the table below.
    EXPECT_EQ(key.GetDword("Four"), 1u);  // four binary bytes read as a number

    struct Case {
        const char* name;
        std::optional<ValueKind> kind;
        bool asString, asDword, asBinary;
    } cases[] = {
        {"Text", ValueKind::String, true, false, false},
        {"ProxyEnable", ValueKind::Dword, false, true, false},
        {"BarSize", ValueKind::Binary, false, false, true},
        {"Missing", std::nullopt, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(key.GetKind(c.name), c.kind);
        EXPECT_EQ(key.GetString(c.name).has_value(), c.asString);
        EXPECT_EQ(key.GetDword(c.name).has_value(), c.asDword);
        EXPECT_EQ(key.GetBinary(c.name).has_value(), c.asBinary);
    }

    // Setting another kind replaces the value in place.
    ASSERT_TRUE(key.SetString("ProxyEnable", "1"));
    EXPECT_EQ(key.GetKind("ProxyEnable"), ValueKind::String);
    EXPECT_FALSE(key.GetDword("ProxyEnable").has_value());

    const std::string text = HiveText(Hive::CurrentUser);
    EXPECT_NE(text.find("\"Text\"=\"ソ表 \\\"q\\\" C:\\\\dir\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\"BarSize\"=hex:1e,00,00,00,00,00,00,00\n"), std::string::npos);
    EXPECT_NE(text.find("\"{37C5E1A4-8D02-4B96-A73F-D4E9016BC258}\"=hex:\n"), std::string::npos);
    EXPECT_NE(text.find("\"Lines\"=hex(1):"), std::string::npos);
    // Walks the file line by line, end - start being the length without the line feed. The 100
    // bytes of "Large" need 299 characters as hex pairs and commas, so they cannot fit on one
    // line.
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
         start = end + 1)
        EXPECT_LE(end - start, 80u) << "long binary data wraps";
}

TEST_F(RegistryTest, DwordFileFormat) {
    Key key = Key::Create(Hive::CurrentUser, "K");
    // Decimal 10 must appear as eight lower-case hex digits.
    ASSERT_TRUE(key.SetDword("Value", 0xA));
    EXPECT_NE(HiveText(Hive::CurrentUser).find("\"Value\"=dword:0000000a\n"), std::string::npos);
}

TEST_F(RegistryTest, BoundedStringReadFailsWhenTheTextDoesNotFit) {
    Key key = Key::Create(Hive::LocalMachine, "Software\\Microsoft\\Internet Explorer");
    ASSERT_TRUE(key.SetString("Version", "6.0.2900"));
    // The text has 8 characters and the bound counts the terminating NUL as well, so 9 is the
    // smallest that fits. With 8 the call fails and does not cut the text.
    EXPECT_EQ(key.GetString("Version", 9), "6.0.2900");
    EXPECT_FALSE(key.GetString("Version", 8).has_value());
}

TEST_F(RegistryTest, DeleteTreeRemovesKeyAndSubkeysOnly) {
    Key clsid = Key::Create(Hive::ClassesRoot, "CLSID");
    ASSERT_TRUE(clsid.CreateSubkey("{A}\\InprocServer32").SetString("", "a.so"));
    ASSERT_TRUE(clsid.CreateSubkey("{A}\\TypeLib").SetString("", "lib"));
    ASSERT_TRUE(clsid.CreateSubkey("{AB}").SetString("", "sibling with a common prefix"));
    // Opened before the deletion on purpose, to see below what a handle does once its key is gone.
    Key inproc = Key::Open(Hive::ClassesRoot, "CLSID\\{A}\\InprocServer32");

    // The spelling differs in case from the created key and must still find it, together with both
    // subkeys.
    EXPECT_TRUE(clsid.DeleteTree("{a}"));
    EXPECT_FALSE(Key::Open(Hive::ClassesRoot, "CLSID\\{A}").valid());
    EXPECT_FALSE(Key::Open(Hive::ClassesRoot, "CLSID\\{A}\\TypeLib").valid());
    EXPECT_EQ(Key::Open(Hive::ClassesRoot, "CLSID\\{AB}").GetString(""),
              "sibling with a common prefix");
    EXPECT_EQ(clsid.SubkeyNames(), std::vector<std::string>{"{AB}"});
    EXPECT_FALSE(clsid.DeleteTree("{A}")) << "already gone";
    // A handle on a deleted key neither reads nor recreates it.
    EXPECT_FALSE(inproc.SetString("", "b.so"));
    EXPECT_FALSE(inproc.GetString("").has_value());
    EXPECT_FALSE(Key::Open(Hive::ClassesRoot, "CLSID\\{A}").valid());

    // Deleting this key's own tree; the parent stays even though it had no block of its own.
    Key deep = Key::Create(Hive::CurrentUser, "Software\\Explorer Bars\\{B}");
    ASSERT_TRUE(deep.SetBinary("BarSize", {1}));
    // Without a name the call removes the key of the handle itself.
    EXPECT_TRUE(deep.DeleteTree());
    EXPECT_FALSE(deep.Exists());
    EXPECT_TRUE(Key::Open(Hive::CurrentUser, "Software\\Explorer Bars").valid());

    EXPECT_TRUE(clsid.CreateSubkey("{C}").valid());
    // No default value was ever set on this key, and deleting what is not there reports false.
    EXPECT_TRUE(clsid.DeleteValue("") == false);
    ASSERT_TRUE(clsid.SetString("x", "1"));
    EXPECT_TRUE(clsid.DeleteValue("X"));
    EXPECT_FALSE(clsid.HasValue("x"));
}

TEST_F(RegistryTest, TextThatIsNotCp932IsRefused) {
    const std::string broken = "\x81";  // a lead byte without its trail byte
    // The lone lead byte has no character to convert to, so the key is refused as a whole and not
    // created under an altered name.
    EXPECT_FALSE(Key::Create(Hive::CurrentUser, "A" + broken).valid());
    Key key = Key::Create(Hive::CurrentUser, "A");
    EXPECT_FALSE(key.SetString("v", broken));
    EXPECT_FALSE(key.SetString(broken, "v"));
    // A line break in a name would add lines of its own to the hive file.
    EXPECT_FALSE(key.SetString("x\"=\"1\"\n[HKEY_CURRENT_USER\\Injected]\n\"y", "v"));
    EXPECT_FALSE(Key::Create(Hive::CurrentUser, "B]\n[HKEY_CURRENT_USER\\Injected").valid());
    // Shows that the refused calls stored nothing, not even in part.
    EXPECT_TRUE(key.ValueNames().empty());
    EXPECT_FALSE(Key::Open(Hive::CurrentUser, "Injected").valid());
}

TEST_F(RegistryTest, TwoProcessesChangingDifferentKeysLoseNothing) {
    constexpr int kWrites = 60;
    // Runs in the child and returns its exit code, 1 at the first failed write. The three keys lie
    // in the same hive file, so a process that saved an outdated copy of the hive would wipe out
    // values the others had just added.
    auto writer = [](const std::string& key) {
        Key k = Key::Create(Hive::CurrentUser, "Software\\" + key);
        for (int i = 0; i < kWrites; ++i)
            if (!k.SetDword("N" + std::to_string(i), static_cast<uint32_t>(i)))
                return 1;
        return 0;
    };
    std::vector<pid_t> children;
    for (const char* name : {"First", "Second", "Third"}) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        // The child must leave through _exit; returning would let it go on with the loop and the
        // rest of the test run.
        if (pid == 0)
            _exit(writer(name));
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (const char* name : {"First", "Second", "Third"}) {
        Key k = Key::Open(Hive::CurrentUser, std::string("Software\\") + name);
        ASSERT_TRUE(k.valid()) << name;
        // Each key must hold all 60 values, N0 to N59. A lower count means that an update was lost
        // although its SetDword reported success.
        EXPECT_EQ(k.ValueNames().size(), static_cast<size_t>(kWrites)) << name;
        EXPECT_EQ(k.GetDword("N" + std::to_string(kWrites - 1)), uint32_t(kWrites - 1));
    }
}

TEST(PlatformDir, EnvironmentThenXdgDefault) {
    const std::string saved = std::getenv("KAVO_PLATFORM_DIR");
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // Copied into a string because the setenv and unsetenv calls below may invalidate the pointer
    // from getenv. A null pointer, meaning the variable is not set, becomes an empty string.
    const std::string savedXdg = xdg ? xdg : "";
    setenv("KAVO_PLATFORM_DIR", "/tmp/elsewhere", 1);
    // The folder from KAVO_PLATFORM_DIR is taken as it is, while the two defaults below get
    // "kavo-platform" appended.
    EXPECT_EQ(file::PlatformDir(), "/tmp/elsewhere");
    EXPECT_EQ(HiveFile(Hive::LocalMachine), "/tmp/elsewhere/HKEY_LOCAL_MACHINE.reg");
    unsetenv("KAVO_PLATFORM_DIR");
    setenv("XDG_DATA_HOME", "/tmp/data", 1);
    EXPECT_EQ(file::PlatformDir(), "/tmp/data/kavo-platform");
    // With both variables gone, the path is built from HOME, which therefore has to be set.
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(file::PlatformDir(),
              std::filesystem::path(std::getenv("HOME")) / ".local/share/kavo-platform");
    setenv("KAVO_PLATFORM_DIR", saved.c_str(), 1);
    // The variable was removed above, so if it was not set before, there is nothing to put back.
    if (!savedXdg.empty())
        setenv("XDG_DATA_HOME", savedXdg.c_str(), 1);
}

}  // namespace
}  // namespace kavo::registry
