#include <gtest/gtest.h>

#include "harness/TestEnvironment.h"
#include "platform/com/IgnoreFailure.h"
#include "platform/registry/Registry.h"

namespace kavo::registry {
namespace {

using Bytes = std::vector<uint8_t>;

// A hive written by hand and partly damaged: every line this stand-in cannot read stays in the
// file when a value is changed.
const std::string kHandWritten =
    "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n"
    "\r\n"
    "; written by hand\r\n"
    "[HKEY_CURRENT_USER\\Software\\Implied\\Child]\r\n"
    "\"Long\"=hex:01,02,\\\r\n"
    "  03,04\r\n"
    "\"Expand\"=hex(2):25,00,00,00\r\n"
    "this line is garbage\r\n"
    "\"Broken\"=\"no end quote\r\n"
    "\"Num\"=dword:zz\r\n"
    "\"Fine\"=\"yes\"\r\n"
    "\"Gone\"=-\r\n"
    "[HKEY_USERS\\Other]\r\n"
    "\"Kept\"=\"foreign\"\r\n"
    "[HKEY_CURRENT_USER\\Software\\Implied\\Child\\Unterminated\r\n"
    "[hkey_current_user\\software\\implied\\child]\r\n"
    "\"Second\"=dword:00000002\r\n";

TEST(HiveFile, HandWrittenAndDamagedFileIsReadAndKept) {
    test::WriteFile(HiveFile(Hive::CurrentUser), kHandWritten);

    // The file has no header for this key. It exists because a deeper key names it in its path.
    EXPECT_TRUE(Key::Open(Hive::CurrentUser, "Software\\Implied").valid()) << "implied parent";
    EXPECT_EQ(Key::Open(Hive::CurrentUser, "Software").SubkeyNames(),
              std::vector<std::string>{"Implied"});
    Key child = Key::Open(Hive::CurrentUser, "Software\\Implied\\Child");
    ASSERT_TRUE(child.valid());
    // Runs before and after the write below, so the rewritten file must read back the same. The
    // text of "Fine" is left out because the write changes it.
    auto check = [&] {
        // The trailing backslash joins the next line to this one, which gives four bytes.
        EXPECT_EQ(child.GetBinary("Long"), (Bytes{1, 2, 3, 4}));
        EXPECT_EQ(child.GetKind("Expand"), ValueKind::Other);
        // "Second" stands under a later header that spells the path in lower case; both blocks
        // have to merge into one key.
        EXPECT_EQ(child.GetDword("Second"), 2u);
        EXPECT_FALSE(child.HasValue("Gone"));
        EXPECT_FALSE(child.HasValue("Broken"));
        EXPECT_FALSE(child.HasValue("Num"));
        EXPECT_EQ(child.ValueNames(),
                  (std::vector<std::string>{"Long", "Expand", "Fine", "Second"}));
    };
    check();
    EXPECT_EQ(child.GetString("Fine"), "yes");

    ASSERT_TRUE(child.SetString("Fine", "no"));
    check();
    EXPECT_EQ(child.GetString("Fine"), "no");
    const std::string text = test::ReadFile(HiveFile(Hive::CurrentUser));
    // The strings end in a bare line feed although the input used CR LF, so the rewritten lines
    // must have LF endings.
    for (const char* kept :
         {"; written by hand\n", "this line is garbage\n", "\"Broken\"=\"no end quote\n",
          "\"Num\"=dword:zz\n", "\"Expand\"=hex(2):25,00,00,00\n", "[HKEY_USERS\\Other]\n",
          "\"Kept\"=\"foreign\"\n", "Child\\Unterminated\n"})
        EXPECT_NE(text.find(kept), std::string::npos) << kept << "\n" << text;
    // A "=-" line asks for a deletion and holds no data, so unlike the damaged lines it is not
    // carried over.
    EXPECT_EQ(text.find("Gone"), std::string::npos);
}

TEST(HiveFile, BinaryGarbageNeitherCrashesNorBlocksWrites) {
    std::string garbage;
    // 31 is odd, so c * 31 modulo 256 takes each byte value once per round, and the round number
    // shifts the sequence. That makes 16,384 bytes, followed by lines that almost look like
    // headers and values.
    for (int round = 0; round < 64; ++round)
        for (int c = 0; c < 256; ++c)
            garbage += static_cast<char>((c * 31 + round) & 0xff);
    garbage += "\n[HKEY_LOCAL_MACHINE\\\n\"\\\n@=hex(zz):\n[\n]\n\"a\"=\"\\\"\n";
    test::WriteFile(HiveFile(Hive::LocalMachine), garbage);

    Key root = Key::Open(Hive::LocalMachine, "");
    ASSERT_TRUE(root.valid());
    IgnoreFailure(root.SubkeyNames(), "what garbage reads as is open; reading it must not crash");
    IgnoreFailure(root.ValueNames(), "what garbage reads as is open; reading it must not crash");
    Key key = Key::Create(Hive::LocalMachine, "Software\\Kavo");
    ASSERT_TRUE(key.valid());
    ASSERT_TRUE(key.SetString("Path", "/opt"));
    EXPECT_EQ(Key::Open(Hive::LocalMachine, "software\\kavo").GetString("path"), "/opt");
}

TEST(HiveFile, MissingFolderIsCreatedOnFirstWrite) {
    // "nested" is not created here; the first write has to do it.
    const auto dir = test::MakeTempDir("platform") / "nested";
    const std::string saved = std::getenv("KAVO_PLATFORM_DIR");
    setenv("KAVO_PLATFORM_DIR", dir.c_str(), 1);
    // Reading from a folder that does not exist gives an invalid key. The checks from here on are
    // EXPECT and not ASSERT, so a failed one still reaches the line that restores the variable.
    EXPECT_FALSE(Key::Open(Hive::ClassesRoot, "AppID").valid());
    EXPECT_TRUE(Key::Create(Hive::ClassesRoot, "AppID\\Oskel.EXE").SetString("AppID", "{A}"));
    EXPECT_TRUE(std::filesystem::exists(dir / "HKEY_CLASSES_ROOT.reg"));
    setenv("KAVO_PLATFORM_DIR", saved.c_str(), 1);
}

}  // namespace
}  // namespace kavo::registry
