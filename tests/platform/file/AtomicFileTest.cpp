#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/file/AtomicFile.h"
#include "platform/file/FileLock.h"
#include "tests/support/TestEnvironment.h"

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
            (void)!::write(pipefd[1], &c, 1);
            ::_exit(0);
        }
        ::usleep(100 * 1000);
        // The child cannot have the lock yet.
        ::fcntl(pipefd[0], F_SETFL, O_NONBLOCK);
        char c;
        EXPECT_EQ(::read(pipefd[0], &c, 1), -1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    char c = 0;
    EXPECT_EQ(::read(pipefd[0], &c, 1), 1);
}

}  // namespace
}  // namespace kavo::file
