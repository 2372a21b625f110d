#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "harness/TestEnvironment.h"
#include "harness/Wait.h"
#include "platform/file/AtomicFile.h"
#include "platform/file/FileLock.h"

namespace kavo::file {
namespace {

using test::MakeTempDir;
using test::ReadFile;
using test::WriteFile;

TEST(AtomicFile, ReplacesContentAndKeepsMode) {
    auto dir = MakeTempDir();
    auto path = dir / "data.xml";
    WriteFile(path, "old");
    ::chmod(path.c_str(), 0600);
    ASSERT_TRUE(WriteFileAtomically(path, "new content"));
    EXPECT_EQ(ReadFile(path), "new content");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // No temporary file is left behind.
    int entries = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir)) {
        ++entries;
    }
    EXPECT_EQ(entries, 1);
}

TEST(AtomicFile, FailureReportsAndLeavesNoTemporaryFile) {
    // Renaming a file over a folder fails even for root: the folder and its content stay.
    auto dir = MakeTempDir();
    auto path = dir / "data.xml";
    WriteFile(path / "inside", "precious");
    std::string error;
    EXPECT_FALSE(WriteFileAtomically(path, "replacement", &error));
    EXPECT_NE(error.find("cannot replace"), std::string::npos) << error;
    EXPECT_EQ(ReadFile(path / "inside"), "precious");
    int entries = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir)) {
        ++entries;
    }
    EXPECT_EQ(entries, 1);
}

// What interrupted saves leave behind goes at the next sweep; a save in progress, a fresh file and
// every file that is not ours stay.
TEST(AtomicFile, StaleTemporariesOfOursAreRemovedAndNothingElse) {
    auto dir = MakeTempDir();
    const auto age = [](const std::filesystem::path& file, std::chrono::seconds by) {
        std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now() - by);
    };
    struct Case {
        const char* name;
        std::chrono::seconds age;
        bool locked;
        bool removed;
    };
    const Case cases[] = {
        {".data.xml.kavo-save-Ab3xY9", std::chrono::seconds(60), false, true},
        {".Tovel.ini.kavo-save-000000", std::chrono::seconds(3600), false, true},
        {".Tovel.ini.kavo-save-Zz9Zz9", std::chrono::seconds(1), false, false},  // fresh
        {".data.xml.kavo-save-Qw1Er2", std::chrono::seconds(60), true, false},   // being written
        {".data.xml.Ab3xY9", std::chrono::seconds(60), false, false},            // another's
        {".data.xml.kavo-save-Ab3xY", std::chrono::seconds(60), false, false},   // too short
        {".data.xml.kavo-save-Ab3x.9", std::chrono::seconds(60), false, false},  // not mkstemp's
        {"data.xml", std::chrono::seconds(60), false, false},
    };
    std::vector<int> held;
    for (const Case& c : cases) {
        WriteFile(dir / c.name, "partial");
        age(dir / c.name, c.age);
        if (c.locked) {
            const int fd = ::open((dir / c.name).c_str(), O_RDONLY);
            ASSERT_EQ(::flock(fd, LOCK_EX), 0);
            held.push_back(fd);
        }
    }
    EXPECT_EQ(RemoveStaleTemporaries(dir), 2);
    for (const Case& c : cases) {
        EXPECT_EQ(!std::filesystem::exists(dir / c.name), c.removed) << c.name;
    }
    for (int fd : held) {
        ::close(fd);
    }
    EXPECT_EQ(RemoveStaleTemporaries(dir / "missing"), 0);
}

TEST(AtomicFile, ReadWholeFileOfMissingFileIsEmptyOptional) {
    EXPECT_FALSE(ReadWholeFile(MakeTempDir() / "missing").has_value());
}

TEST(FileLock, ExcludesOtherProcessesUntilReleased) {
    auto path = MakeTempDir() / "shared.ini";
    int pipefd[2];
    ASSERT_EQ(::pipe(pipefd), 0);
    pid_t child = 0;
    {
        FileLock lock(path);
        ASSERT_TRUE(lock.locked());
        child = ::fork();
        if (child == 0) {
            FileLock inChild(path);  // blocks until the parent lets go
            char c = 'x';
            ::_exit(::write(pipefd[1], &c, 1) == 1 ? 0 : 1);
        }
        // The child cannot have the lock yet.
        ::fcntl(pipefd[0], F_SETFL, O_NONBLOCK);
        char c;
        EXPECT_TRUE(test::StaysFalse([&] { return ::read(pipefd[0], &c, 1) == 1; }, 100));
        EXPECT_EQ(::read(pipefd[0], &c, 1), -1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child could not write to the pipe";
    char c = 0;
    EXPECT_EQ(::read(pipefd[0], &c, 1), 1);
}

}  // namespace
}  // namespace kavo::file
