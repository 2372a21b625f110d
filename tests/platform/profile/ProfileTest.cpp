/*
 * Exercises reading and editing INI files by section and key, using real files in temporary
 * directories. Lookups ignore ASCII case and take the first match, while writes touch only the
 * addressed key or section and leave comments, odd lines and line endings alone. After writing,
 * the tests compare the raw bytes of the file and also read values back, since the two can differ
 * in spaces. Calls take the path each time, so separate processes can work on one file, as the
 * last test does.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>

#include "harness/TestEnvironment.h"
#include "platform/profile/Profile.h"

namespace kavo::profile {
namespace {

using test::MakeTempDir;
using test::ReadFile;
using test::WriteFile;

// The irregular lines each feed a case below: padding around names and values, quotes that protect
// inner spaces, a key repeated in another case, a padded section header and a section that appears
// twice.
const std::string kSettings =
    "; Tovel settings\n"
    "[General]\n"
    "AutoReload=1\n"
    "  Referer = http://example.com/ \n"
    "Quoted=\"  padded  \"\n"
    "Empty=\n"
    "Number=12abc\n"
    "Negative=-3\n"
    "Junk=abc\n"
    "Huge=99999999999\n"
    "Spaced=  7 \n"
    "autoreload=2\n"
    "a line without an equals sign\n"
    "[ Mouse ]\n"
    "Use=1\n"
    "[general]\n"
    "Later=ignored\n";

TEST(Profile, ReadsWithThePlatformRules) {
    const auto file = MakeTempDir() / "Tovel.ini";
    WriteFile(file, kSettings);
    struct Case {
        const char* section;
        const char* key;
        std::string expected;
    } cases[] = {
        {"General", "AutoReload", "1"},  // the first of two keys wins
        {"GENERAL", "referer", "http://example.com/"},
        {"General", "Quoted", "  padded  "},
        {"General", "Empty", ""},
        {"mouse", "USE", "1"},
        {"General", "Later", "(default)"},  // a second section of the same name is not read
        {"General", "Missing", "(default)"},
        {"Missing", "Use", "(default)"},
        {"General", "; Tovel settings", "(default)"},
    };
    // The marker default tells a missing key from an empty one: Empty is present and gives an
    // empty string, not the default.
    for (const auto& c : cases)
        EXPECT_EQ(GetString(file, c.section, c.key, "(default)"), c.expected)
            << c.section << "/" << c.key;
    // A missing file is no error for a reader; it behaves like a missing key.
    EXPECT_EQ(GetString(MakeTempDir() / "none.ini", "General", "AutoReload", "dflt"), "dflt");

    // The default of 42 is for a missing key only. A present value is read up to the first
    // character that is no digit, so 12abc gives 12, while abc and the empty value give 0.
    // 99999999999 is above INT_MAX and is clamped to it.
    struct IntCase {
        const char* key;
        int expected;
    } ints[] = {{"AutoReload", 1}, {"Number", 12}, {"Negative", -3},  {"Junk", 0},
                {"Empty", 0},      {"Spaced", 7},  {"Huge", INT_MAX}, {"Missing", 42}};
    for (const auto& c : ints)
        EXPECT_EQ(GetInt(file, "General", c.key, 42), c.expected) << c.key;
}

TEST(Profile, BufferSizeCutsTextAndDefaultButNotACharacter) {
    const auto file = MakeTempDir() / "Password.ini";
    WriteFile(file, "[site]\nUname=abcdef\nJapanese=\x82\xa0\x82\xa2\n");  // あい in CP932
    // The size counts a terminating zero, so 5 leaves room for four characters.
    EXPECT_EQ(GetString(file, "site", "Uname", "", 5), "abcd");
    EXPECT_EQ(GetString(file, "site", "Uname", "", 500), "abcdef");
    // Size 4 leaves three bytes, which would split the second double-byte character, so only the
    // first one is returned.
    EXPECT_EQ(GetString(file, "site", "Japanese", "", 4), "\x82\xa0");
    // The default is cut by the same rule as a stored value.
    EXPECT_EQ(GetString(file, "site", "Missing", "longdefault", 5), "long");
}

TEST(Profile, WritesKeepEverythingElse) {
    const auto file = MakeTempDir() / "HtmlFilter.ini";
    WriteFile(file,
              "; my filters\r\n"
              "[Filter1]\r\n"
              "Name=Ads\r\n"
              "Apply=1\r\n"
              "; keep me\r\n"
              "\r\n"
              "[Other]\r\n"
              "odd line\r\n");
    // The key is found regardless of case, and the line keeps the file's own spelling, Apply, with
    // just the value replaced.
    EXPECT_TRUE(WriteString(file, "filter1", std::string("APPLY"), std::string("0")));
    // A new key goes straight after the last key of its section, ahead of the trailing comment and
    // blank line, and takes over the file's CRLF endings.
    EXPECT_TRUE(WriteString(file, "Filter1", std::string("NoCase"), std::string("1")));
    EXPECT_TRUE(WriteString(file, "New", std::string("Key"), std::string(" spaced ")));
    EXPECT_EQ(ReadFile(file),
              "; my filters\r\n"
              "[Filter1]\r\n"
              "Name=Ads\r\n"
              "Apply=0\r\n"
              "NoCase=1\r\n"
              "; keep me\r\n"
              "\r\n"
              "[Other]\r\n"
              "odd line\r\n"
              "[New]\r\n"
              "Key= spaced \r\n");
    // The spaces are stored as given but trimmed on reading, as the value has no quotes.
    EXPECT_EQ(GetString(file, "new", "key", ""), "spaced");

    // A null value deletes the key, a null key the section; deleting what is missing succeeds.
    EXPECT_TRUE(WriteString(file, "Filter1", std::string("Name"), std::nullopt));
    // Removing a section also takes the lines in it that are not keys, here the odd line.
    EXPECT_TRUE(WriteString(file, "other", std::nullopt, std::nullopt));
    EXPECT_TRUE(WriteString(file, "Filter1", std::string("Missing"), std::nullopt));
    EXPECT_TRUE(WriteString(file, "Missing", std::nullopt, std::nullopt));
    EXPECT_EQ(ReadFile(file),
              "; my filters\r\n"
              "[Filter1]\r\n"
              "Apply=0\r\n"
              "NoCase=1\r\n"
              "; keep me\r\n"
              "\r\n"
              "[New]\r\n"
              "Key= spaced \r\n");
}

TEST(Profile, CreatesTheFileAndStoresBytesAsGiven) {
    // The file does not exist yet; the first write creates it, with plain LF endings.
    const auto file = MakeTempDir() / "Tovel.ini";
    const std::string word = "\x83\x5c\x83\x74\x83\x67";  // ソフト: trail bytes 0x5C and 0x74
    EXPECT_TRUE(WriteString(file, "History", std::string("Key0"), word));
    EXPECT_TRUE(WriteInt(file, "History", "Count", -12));
    EXPECT_EQ(ReadFile(file), "[History]\nKey0=" + word + "\nCount=-12\n");
    EXPECT_EQ(GetString(file, "history", "KEY0", ""), word);
    EXPECT_EQ(GetInt(file, "History", "Count", 0), -12);

    // Case folding never touches the trail byte of a double-byte character: ア (83 41) and
    // ヂ (83 61) are different keys.
    EXPECT_TRUE(WriteString(file, "S", std::string("\x83\x41"), std::string("a")));
    // 0x41 and 0x61 are A and a in ASCII, so folding single bytes would make this write overwrite
    // the value of the first key.
    EXPECT_TRUE(WriteString(file, "S", std::string("\x83\x61"), std::string("b")));
    EXPECT_EQ(GetString(file, "S", "\x83\x41", ""), "a");
    EXPECT_EQ(GetString(file, "S", "\x83\x61", ""), "b");
}

TEST(Profile, RefusesWhatWouldNotReadBack) {
    const auto file = MakeTempDir() / "Tovel.ini";
    WriteFile(file, "[A]\nx=1\n");
    using K = std::optional<std::string>;
    // Each refused text would change meaning when read again: a line break starts a new line, a=b
    // splits at its first equals sign, a leading semicolon makes a comment, and a bracket ends the
    // section header early.
    EXPECT_FALSE(WriteString(file, "A", K("x"), K("two\nlines")));
    EXPECT_FALSE(WriteString(file, "A", K("a=b"), K("1")));
    EXPECT_FALSE(WriteString(file, "A", K(""), K("1")));
    EXPECT_FALSE(WriteString(file, "A", K(";x"), K("1")));
    EXPECT_FALSE(WriteString(file, "A]", K("x"), K("1")));
    EXPECT_FALSE(WriteString(file, "A\r\nB", K("x"), K("1")));
    // A refused write leaves the file exactly as it was.
    EXPECT_EQ(ReadFile(file), "[A]\nx=1\n");
    // The file can be created by a write, but its missing parent folder is not.
    EXPECT_FALSE(WriteString(MakeTempDir() / "no" / "folder.ini", "A", K("x"), K("1")));
}

TEST(Profile, SectionAndKeyNames) {
    const auto file = MakeTempDir() / "HtmlFilter.ini";
    WriteFile(file, "[Filter1]\na=1\nB=2\nA=3\n[Other]\n[filter1]\nc=4\n[Filter2]\n");
    // The repeated filter1 is listed once, in the spelling and position of its first header.
    EXPECT_EQ(SectionNames(file), (std::vector<std::string>{"Filter1", "Other", "Filter2"}));
    // "Filter1\0Other\0" + final zero = 15 bytes.
    EXPECT_EQ(SectionNames(file, 15), (std::vector<std::string>{"Filter1", "Other"}));
    // One byte short of the 15 needed, so Other is dropped whole and not cut.
    EXPECT_EQ(SectionNames(file, 14), std::vector<std::string>{"Filter1"});
    // A=3 repeats a and is skipped, and c belongs to the second section of that name, which is not
    // read.
    EXPECT_EQ(KeyNames(file, "FILTER1"), (std::vector<std::string>{"a", "B"}));
    EXPECT_TRUE(SectionNames(MakeTempDir() / "none.ini").empty());
}

// Every write has to preserve the rest of a shared file, so two writers that overlapped without
// coordination could each put back a state lacking the other's key.
TEST(Profile, TwoProcessesWritingDifferentKeysLoseNeither) {
    const auto file = MakeTempDir() / "Tovel.ini";
    WriteFile(file, "; shared\n[Oskel]\nTimeOut=30\n");
    constexpr int kWrites = 100;
    std::vector<pid_t> children;
    for (const char* section : {"Oskel", "Zunder"}) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int i = 0; i < kWrites; ++i)
                if (!WriteInt(file, section, "K" + std::to_string(i), i))
                    _exit(1);
            // The child leaves through _exit so that it does not run on into the remaining tests
            // or the parent's exit handlers.
            _exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // WEXITSTATUS has a meaning only after a normal exit, hence the order of the two checks.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // Stored values run from 0 to 99, so the default of -1 exposes any lost key.
    for (const char* section : {"Oskel", "Zunder"})
        for (int i = 0; i < kWrites; ++i)
            EXPECT_EQ(GetInt(file, section, "K" + std::to_string(i), -1), i) << section << i;
    // What was there before must have survived all 200 writes.
    EXPECT_EQ(GetInt(file, "Oskel", "TimeOut", 0), 30);
    EXPECT_EQ(ReadFile(file).rfind("; shared\n", 0), 0u);
}

}  // namespace
}  // namespace kavo::profile
