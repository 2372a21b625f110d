/*
 * Tests the system helpers for tick counts, temporary file names and the user name. The tick
 * counts are checked against each other, the file names against fresh folders, and the user name
 * against the password database. In the two-process test, forked children draw names from one
 * shared folder and leave lists, which the parent compares after both have exited.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

#include "harness/TestEnvironment.h"
#include "platform/ui/System.h"

namespace kavo::ui {
namespace {

namespace fs = std::filesystem;

TEST(TickCount, MovesForwardAndWrapsAt32Bits) {
    std::uint64_t a = TickCount64();
    std::uint32_t small = TickCount();
    std::uint64_t b = TickCount64();
    EXPECT_LE(a, b);
    // Unsigned subtraction gives the elapsed time even across the wrap: from 0xFFFFFFFE to 1 is 3
    // ms.
    EXPECT_LE(static_cast<std::uint32_t>(small - static_cast<std::uint32_t>(a)), 1000u);
    std::uint64_t start = TickCount64();
    // Many calls can fall within one tick, so this waits for the value to change.
    while (TickCount64() == start) {
        std::this_thread::yield();
    }
    EXPECT_GT(TickCount64(), start);
}

TEST(GetTempFileName, CreatesEmptyUniqueFiles) {
    fs::path dir = test::MakeTempDir("tmp");
    std::set<fs::path> names;
    const std::regex form("tmp[0-9A-F]{1,4}\\.tmp");
    for (int i = 0; i < 2000; ++i) {
        std::optional<fs::path> name = GetTempFileName(dir, "tmp");
        ASSERT_TRUE(name);
        EXPECT_EQ(name->parent_path(), dir);
        EXPECT_TRUE(std::regex_match(name->filename().string(), form)) << *name;
        EXPECT_TRUE(fs::is_regular_file(*name));
        EXPECT_EQ(fs::file_size(*name), 0u);
        EXPECT_TRUE(names.insert(*name).second) << "repeated " << *name;
    }
}

TEST(GetTempFileName, PrefixAndGivenNumber) {
    fs::path dir = test::MakeTempDir("tmp");
    std::optional<fs::path> name = GetTempFileName(dir, "Srvx", 0x1F);
    ASSERT_TRUE(name);
    // The prefix is cut to three characters, "Srvx" to "Srv", and 0x1F is written as "1F" without
    // leading zeros.
    EXPECT_EQ(*name, dir / "Srv1F.tmp");
    EXPECT_FALSE(fs::exists(*name));  // a given number creates nothing
    std::optional<fs::path> made = GetTempFileName(dir, "Srvx");
    ASSERT_TRUE(made);
    EXPECT_EQ(made->filename().string().substr(0, 3), "Srv");
    std::optional<fs::path> bare = GetTempFileName(dir, "");
    ASSERT_TRUE(bare);
    EXPECT_TRUE(std::regex_match(bare->filename().string(), std::regex("[0-9A-F]{1,4}\\.tmp")));
}

TEST(GetTempFileName, FailsCleanlyWithoutTheFolder) {
    fs::path dir = test::MakeTempDir("tmp");
    EXPECT_FALSE(GetTempFileName(dir / "missing", "tmp"));
    test::WriteFile(dir / "file", "x");
    EXPECT_FALSE(GetTempFileName(dir / "file", "tmp"));
    // The folder exists in these two calls, but a slash in the prefix would name something that is
    // not directly in it. A given number, which creates no file, does not lift the refusal.
    EXPECT_FALSE(GetTempFileName(dir, "../x"));
    EXPECT_FALSE(GetTempFileName(dir, "a/b", 5));
}

TEST(GetTempFileName, TwoProcessesNeverShareAName) {
    fs::path dir = test::MakeTempDir("tmp");
    fs::path lists = test::MakeTempDir("lists");
    // Both processes together take 3000 of the 65,536 numbers that four hex digits allow.
    constexpr int kEach = 1500;
    std::vector<pid_t> children;
    for (int p = 0; p < 2; ++p) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            std::ofstream out(lists / std::to_string(p));
            bool ok = true;
            for (int i = 0; i < kEach; ++i) {
                std::optional<fs::path> name = GetTempFileName(dir, "tmp");
                // One failed call keeps ok false for the rest of the loop, and the exit status
                // carries that to the parent.
                ok = ok && name;
                if (name) {
                    out << name->filename().string() << "\n";
                }
            }
            // _exit runs no destructors, so the list has to be closed, and thereby flushed, first.
            // Leaving through _exit keeps the child from returning into the test runner and going
            // on with the other tests.
            out.close();
            _exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::set<std::string> all;
    for (int p = 0; p < 2; ++p) {
        std::ifstream in(lists / std::to_string(p));
        for (std::string line; std::getline(in, line);) {
            EXPECT_TRUE(all.insert(line).second) << "both processes got " << line;
        }
    }
    EXPECT_EQ(all.size(), 2u * kEach);
}

TEST(UserName, IsTheLoginName) {
    std::optional<std::string> name = UserName();
    ASSERT_TRUE(name);
    // Looked up by effective user id, so the expected name does not depend on environment
    // variables.
    passwd* pw = getpwuid(geteuid());
    ASSERT_NE(pw, nullptr);
    EXPECT_EQ(*name, pw->pw_name);
}

}  // namespace
}  // namespace kavo::ui
