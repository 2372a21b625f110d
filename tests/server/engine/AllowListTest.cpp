/*
 * Exercises allow-list matching in two stages. The first tests compile a single line and match it
 * against a URL in memory, with a table of rules, a random comparison against the slow reference
 * matcher, and a pattern built to defeat backtracking. The fixture tests then write a list file,
 * call Load and ask IsAllowed, so they cover line splitting, change detection and the escaping
 * done by Add. Load judges a file by its time stamp and size, so these tests put a time stamp back
 * after writing, never before.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "harness/TestEnvironment.h"
#include "server/engine/AllowList.h"
#include "tests/server/engine/AllowListReference.h"

namespace kavo::engine {
namespace {

namespace fs = std::filesystem;
using test::MakeTempDir;
using test::ReadFile;
using test::ReferenceMatch;
using test::WriteFile;

// Compile reports through its flag whether the pattern still holds a wildcard. Only then is Match
// used; otherwise the compiled text must equal the whole URL. The line "a\?c" thus compiles to the
// plain text "a?c", which equals the URL "a?c" but not "abc".
bool Matches(std::string_view line, std::string_view url) {
    bool wildcard = false;
    const std::string pattern = AllowList::Compile(line, &wildcard);
    return wildcard ? AllowList::Match(pattern, url) : pattern == url;
}

TEST(AllowListMatch, PatternRules) {
    struct Case {
        const char* name;
        std::string pattern;
        std::string url;
        bool match;
    } cases[] = {
        {"fixed start, final star", "http://www.example.jp/*", "http://www.example.jp/a/b?c", true},
        {"final star, empty rest", "http://www.example.jp/*", "http://www.example.jp/", true},
        {"final star, other host", "http://www.example.jp/*", "http://www.example.com/", false},
        {"final star, shorter", "http://www.example.jp/*", "http://www.example.jp", false},
        {"star matches all", "*", "http://x/", true},
        {"star matches empty", "*", "", true},
        {"two stars, empty", "**", "", false},
        {"two stars, one byte", "**", "x", true},
        {"three stars, one byte", "***", "x", true},
        {"final two stars need a byte", "a**", "a", false},
        {"final two stars, a byte", "a**", "ab", true},
        {"inner star, empty run", "a*b", "ab", true},
        {"inner stars", "http://*.example.jp/*", "http://news.example.jp/x", true},
        {"inner star after end", "a*b", "a", false},
        {"question, three bytes", "a?c", "abc", true},
        {"question, two bytes", "a?c", "ac", false},
        {"question, four bytes", "a?c", "abbc", false},
        {"escaped question", "a\\?c", "a?c", true},
        {"escaped question is literal", "a\\?c", "abc", false},
        {"escaped star", "a\\*", "a*", true},
        {"escaped star is literal", "a\\*", "ab", false},
        {"escaped backslash", "a\\\\b", "a\\b", true},
        {"backslash at the end", "a\\", "a\\", true},
        {"exact, no wildcard", "http://a/", "http://a/", true},
        {"exact is whole", "http://a/", "http://a/b", false},
        // A CP932 character whose second byte is 0x5C is not an escape.
        {"double-byte trail 0x5C", "http://a/\x83\x5C*", "http://a/\x83\x5Cxyz", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Matches(c.pattern, c.url), c.match) << c.name;
    }
}

TEST(AllowListMatch, AgreesWithTheByteByByteDefinition) {
    // The fixed seed makes a failing round come back in the next run.
    std::mt19937 random(7);
    // The order matters: patterns draw from all four entries, texts only from the first two, so a
    // text never holds a wildcard byte.
    const char alphabet[] = {'a', 'b', AllowList::kAnyByte, AllowList::kAnyRun};
    for (int round = 0; round < 20000; ++round) {
        // Lengths run from 0 to 6 for the pattern and 0 to 7 for the text. Empty input is covered,
        // and the exponential reference stays quick enough for 20000 rounds.
        std::string p(random() % 7, 'a');
        std::string t(random() % 8, 'a');
        for (char& c : p) {
            c = alphabet[random() % 4];
        }
        for (char& c : t) {
            c = alphabet[random() % 2];
        }
        ASSERT_EQ(AllowList::Match(p, t), ReferenceMatch(p, t))
            << "pattern " << testing::PrintToString(p) << " text " << t;
    }
}

TEST(AllowListMatch, ManyStarsAgainstALongUrlStayFast) {
    // A pattern that is exponential for a naive backtracking matcher.
    std::string pattern;
    // The text has no 'b', so the final "*b" can never match. A matcher that goes back to each
    // earlier star would try every way to spread thirty 'a's over 20000 bytes before giving up.
    for (int i = 0; i < 30; ++i) {
        pattern += "*a";
    }
    pattern += "*b";
    EXPECT_FALSE(Matches(pattern, std::string(20000, 'a')));
}

// Gives each test a directory of its own. The path is built from dir, so dir must stay declared
// first. No list file exists until a test writes one.
class AllowListTest : public ::testing::Test {
  protected:
    fs::path dir = MakeTempDir("allow");
    fs::path path = dir / "AllowUrl.txt";
};

TEST_F(AllowListTest, LinesCommentsAndLineEnds) {
    WriteFile(path,
              "; comment line\r\n"
              "\r\n"
              "HTTP://WWW.Example.JP/*\r\n"
              "http://exact.example/page\n"
              "   ; not a comment: it starts with blanks\n"
              "http://last.example/");
    AllowList list(path);
    list.Load();
    // The four entries are the two addresses in the middle, the line that starts with blanks, and
    // the last line, which counts although no line feed ends it. The comment and the empty line
    // add nothing.
    EXPECT_EQ(list.size(), 4u);
    EXPECT_TRUE(list.IsAllowed("http://www.example.jp/index.html"));
    EXPECT_TRUE(list.IsAllowed("HTTP://WWW.EXAMPLE.JP/INDEX.HTML"));
    // The slash before the star is a fixed part of the pattern, so the bare host is too short to
    // match.
    EXPECT_FALSE(list.IsAllowed("http://www.example.jp"));
    EXPECT_TRUE(list.IsAllowed("http://exact.example/page"));
    EXPECT_FALSE(list.IsAllowed("http://exact.example/page\r"));
    EXPECT_TRUE(list.IsAllowed("http://last.example/"));
    // A semicolon marks a comment only as the first byte of a line; after blanks it is ordinary
    // pattern text.
    EXPECT_TRUE(list.IsAllowed("   ; not a comment: it starts with blanks"));
    EXPECT_FALSE(list.IsAllowed("; comment line"));
}

TEST_F(AllowListTest, LongLinesAreReadInPiecesOf999Bytes) {
    const std::string first(999, 'a');
    const std::string second(999, 'b');
    WriteFile(path, first + second + "tail\r\n" + std::string(999, 'c') + "\r\n;x\n");
    AllowList list(path);
    list.Load();
    // "aaa..." "bbb..." "tail" and "ccc..." (its CR LF counts as one line feed, so it ends the
    // 999-byte piece without an empty piece after it).
    EXPECT_EQ(list.size(), 4u);
    EXPECT_TRUE(list.IsAllowed(first));
    EXPECT_TRUE(list.IsAllowed(second));
    EXPECT_TRUE(list.IsAllowed("tail"));
    EXPECT_TRUE(list.IsAllowed(std::string(999, 'c')));
    // Each piece is an entry of its own, so the long line as it stood in the file matches none of
    // them.
    EXPECT_FALSE(list.IsAllowed(first + second));
}

TEST_F(AllowListTest, AHugeFileKeepsAtMostTheEntryLimit) {
    {
        // The inner block closes the stream, which puts the whole line on disk before Load reads
        // it.
        std::ofstream out(path, std::ios::binary);
        const std::string chunk(1 << 20, 'x');
        for (int i = 0; i < 8; ++i) {
            out << chunk;  // one 8 MB line
        }
    }
    AllowList list(path, 1000);
    list.Load();
    // The 8388608 bytes would give 8398 pieces of up to 999 bytes, so the limit of 1000 decides.
    // The pieces kept are all alike, which shows that duplicates count as separate entries.
    EXPECT_EQ(list.size(), 1000u);
}

TEST_F(AllowListTest, LoadReadsOnlyWhenTheFileChanged) {
    WriteFile(path, "http://one/\n");
    AllowList list(path);
    list.Load();
    ASSERT_TRUE(list.IsAllowed("http://one/"));

    // Same bytes count and the old modification time: taken as unchanged.
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    const auto oldTime = fs::last_write_time(path);
    WriteFile(path, "http://two/\n");
    // Writing sets a new time stamp, so the old one has to be put back afterwards. Both texts are
    // 12 bytes long, which leaves Load no difference to see.
    fs::last_write_time(path, oldTime);
    list.Load();
    EXPECT_TRUE(list.IsAllowed("http://one/"));
    EXPECT_FALSE(list.IsAllowed("http://two/"));

    // Rewritten within the same time stamp but with another size: read again.
    WriteFile(path, "http://three/\n");
    // The new text is 14 bytes instead of 12, so the size alone has to trigger the read.
    fs::last_write_time(path, oldTime);
    list.Load();
    EXPECT_TRUE(list.IsAllowed("http://three/"));
    EXPECT_FALSE(list.IsAllowed("http://one/"));

    // A later time (nanoseconds later is enough).
    WriteFile(path, "http://four/\n");
    fs::last_write_time(path, oldTime + std::chrono::nanoseconds(1000));
    list.Load();
    EXPECT_TRUE(list.IsAllowed("http://four/"));

    // A file that cannot be opened leaves the list alone.
    fs::remove(path);
    list.Load();
    EXPECT_TRUE(list.IsAllowed("http://four/"));
}

TEST_F(AllowListTest, AddEscapesWildcardsAndMatchesOnlyThatUrl) {
    WriteFile(path, "http://first/");  // no final line feed
    AllowList list(path);
    list.Load();
    const std::string url = "http://a.example/cgi?q=*&x=\\";
    list.Add(url);
    EXPECT_EQ(ReadFile(path), "http://first/\nhttp://a.example/cgi\\?q=\\*&x=\\\\\n");
    EXPECT_TRUE(list.IsAllowed(url));
    EXPECT_TRUE(list.IsAllowed("HTTP://A.EXAMPLE/CGI?Q=*&X=\\"));
    // The star and question mark of the added address are literal: "zz" does not stand in for the
    // star, nor 'X' for the question mark in the next check.
    EXPECT_FALSE(list.IsAllowed("http://a.example/cgi?q=zz&x=\\"));
    EXPECT_FALSE(list.IsAllowed("http://a.example/cgiXq=*&x=\\"));

    list.Add("http://second/");
    // The expected line is 15 bytes long, line feed included, so just the end of the file is
    // compared.
    EXPECT_EQ(ReadFile(path).substr(ReadFile(path).size() - 15), "http://second/\n");
}

TEST_F(AllowListTest, AddedEntriesSurviveALoadEitherWay) {
    WriteFile(path, "http://one/\n");
    AllowList list(path);
    list.Load();
    // Taken before Add changes the file, so that it is the time stamp the last Load saw.
    const auto readTime = fs::last_write_time(path);

    // Someone puts the old file back, time stamp included: Load finds it unchanged and the entry
    // added in memory stays.
    list.Add("http://added/");
    WriteFile(path, "http://one/\n");
    fs::last_write_time(path, readTime);
    list.Load();
    EXPECT_TRUE(list.IsAllowed("http://added/"));

    // The file Add changed is read again, and the entry comes back from it.
    list.Add("http://more/");
    list.Load();
    // The file now holds "one" and "more". Since "added" was only left in memory after the old
    // file was put back, a real read drops it.
    EXPECT_EQ(list.size(), 2u);
    EXPECT_TRUE(list.IsAllowed("http://more/"));
    EXPECT_TRUE(list.IsAllowed("http://one/"));
    EXPECT_FALSE(list.IsAllowed("http://added/"));
}

// An address is added only when its line fits one piece of the reader, so that it still matches
// itself after the next Load; longer ones (an 8-million-character address) leave file and list.
TEST_F(AllowListTest, AddRefusesAddressesLongerThanALine) {
    struct Case {
        const char* name;
        std::string url;
        bool added;
    };
    const std::string head = "http://x/";
    // The limit applies to the line as written, escapes included. In the third case kPieceBytes /
    // 2 stars double to about kPieceBytes bytes, and the nine bytes of the head push the line
    // over, although the address itself would fit.
    const Case cases[] = {
        {"longest line", head + std::string(AllowList::kPieceBytes - 1 - head.size(), 'a'), true},
        {"one byte more", head + std::string(AllowList::kPieceBytes - head.size(), 'a'), false},
        {"escapes make it longer", head + std::string(AllowList::kPieceBytes / 2, '*'), false},
        {"eight million characters", head + std::string(8'000'000, 'a'), false},
        // A line break would turn one address into two patterns, the second one the caller's.
        {"a line feed inside", "http://x/a\n*", false},
        {"a carriage return inside", "http://x/a\r*", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(path, "http://one/\n");
        AllowList list(path);
        list.Load();
        EXPECT_EQ(list.Add(c.url), c.added);
        EXPECT_EQ(list.IsAllowed(c.url), c.added);
        // The starting file is 12 bytes long, so a larger size means that Add wrote to it.
        EXPECT_EQ(ReadFile(path).size() > 12, c.added);
        // A second list knows only what is on disk, so it shows whether the entry outlives the
        // first object.
        AllowList again(path);
        again.Load();
        EXPECT_EQ(again.IsAllowed(c.url), c.added);
    }
}

TEST_F(AllowListTest, AddToAnEmptyOrMissingFile) {
    AllowList list(path);
    list.Add("http://x/");
    // Add creates the file. With no line feed to find at its end it writes one first, hence the
    // empty line, which a later Load skips.
    EXPECT_EQ(ReadFile(path), "\nhttp://x/\n");
    EXPECT_TRUE(list.IsAllowed("http://x/"));

    // The directory does not exist, so the file cannot be written, and an entry that cannot be
    // stored is not kept in memory either.
    AllowList nowhere(dir / "missing" / "AllowUrl.txt");
    nowhere.Add("http://y/");
    EXPECT_EQ(nowhere.size(), 0u);
    EXPECT_FALSE(nowhere.IsAllowed("http://y/"));
}

}  // namespace
}  // namespace kavo::engine
