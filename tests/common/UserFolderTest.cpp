/*
 * Lays out a program folder in a temporary directory, passes it to UserFolder in a context and
 * checks what Prepare leaves on disk and which paths the object then gives. Until Prepare has
 * succeeded the settings paths lead to Setting.ini in the executable's folder; afterwards they
 * lead into the user's own folder. Two tests instead check functions that read the process itself,
 * its module path or its environment, and the one that changes the environment has to put it back.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/UserFolder.h"
#include "harness/TestEnvironment.h"

namespace kavo::common {
namespace {

namespace fs = std::filesystem;
using test::MakeTempDir;
using test::ReadFile;
using test::WriteFile;

// A program folder with a Default folder holding the named default files, each with the text
// "default <name>".
struct ProgramFolder {
    fs::path root = MakeTempDir("program");
    // Kept apart from root, so that a path shows which of the two it was built from.
    fs::path exeFolder = MakeTempDir("exe");

    explicit ProgramFolder(const std::vector<std::string_view>& files) {
        fs::create_directories(root / "Default");
        for (std::string_view name : files) {
            WriteFile(root / "Default" / name, "default " + std::string(name));
        }
    }
    // Each call describes the same folders on disk, so a second UserFolder built from it sees what
    // the first one left.
    UserFolderContext Context(std::string user = "taro") const {
        UserFolderContext context;
        context.programFolder = root;
        context.userName = std::move(user);
        context.executableFolder = exeFolder;
        return context;
    }
};

std::vector<std::string_view> AllFiles() {
    return {kDefaultFiles.begin(), kDefaultFiles.end()};
}

TEST(UserFolder, FirstRunCreatesThePrivateUserFolderWithCopiesOfAllSixFiles) {
    ProgramFolder program(AllFiles());
    UserFolder folder(program.Context());
    EXPECT_EQ(folder.GeneralSettingsFile(), program.exeFolder / "Setting.ini");

    ASSERT_TRUE(folder.Prepare());

    EXPECT_EQ(folder.Folder(), program.root / "taro");
    EXPECT_EQ(folder.DefaultFolder(), program.root / "Default");
    struct stat st {};
    ASSERT_EQ(::stat(folder.Folder().c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    for (std::string_view name : kDefaultFiles) {
        EXPECT_EQ(ReadFile(folder.Folder() / name), "default " + std::string(name)) << name;
    }
    EXPECT_EQ(folder.GeneralSettingsFile(), program.root / "taro" / "Tovel.ini");
    EXPECT_EQ(folder.PasswordFile(), program.root / "taro" / "Password.ini");
    EXPECT_EQ(folder.HtmlFilterFile(), program.root / "taro" / "HtmlFilter.ini");
    EXPECT_EQ(folder.DataFile(), program.root / "taro" / "data.xml");
    EXPECT_EQ(folder.DataTemplateFile(), program.root / "root.xml");
    // Only the six files: no temporary copies left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.Folder()), fs::directory_iterator()), 6);
}

TEST(UserFolder, NeverOverwritesTheUsersFilesAndRestoresDeletedOnes) {
    ProgramFolder program(AllFiles());
    WriteFile(program.root / "taro" / "Tovel.ini", "[Oskel]\nUse=0\n");
    UserFolder folder(program.Context());
    ASSERT_TRUE(folder.Prepare());
    EXPECT_EQ(ReadFile(folder.Folder() / "Tovel.ini"), "[Oskel]\nUse=0\n");

    fs::remove(folder.Folder() / "AllowUrl.txt");
    WriteFile(folder.Folder() / "data.xml", "mine");
    // This is a new object, so the result rests on the files on disk and not on anything the first
    // one remembers.
    ASSERT_TRUE(UserFolder(program.Context()).Prepare());
    EXPECT_EQ(ReadFile(folder.Folder() / "AllowUrl.txt"), "default AllowUrl.txt");
    EXPECT_EQ(ReadFile(folder.Folder() / "data.xml"), "mine");
    EXPECT_EQ(ReadFile(folder.Folder() / "Tovel.ini"), "[Oskel]\nUse=0\n");
}

TEST(UserFolder, WithoutDefaultFolderNothingIsCreatedAndSettingsStayInSettingIni) {
    ProgramFolder program(AllFiles());
    fs::remove_all(program.root / "Default");
    UserFolder folder(program.Context());

    EXPECT_FALSE(folder.Prepare());
    EXPECT_FALSE(folder.Prepared());
    EXPECT_FALSE(fs::exists(program.root / "taro"));
    EXPECT_EQ(folder.GeneralSettingsFile(), program.exeFolder / "Setting.ini");
    // Without a prepared folder all three settings paths fall back to the one file. DataFile does
    // not: it names the user's folder even though that was not created.
    EXPECT_EQ(folder.PasswordFile(), program.exeFolder / "Setting.ini");
    EXPECT_EQ(folder.HtmlFilterFile(), program.exeFolder / "Setting.ini");
    EXPECT_EQ(folder.DataFile(), program.root / "taro" / "data.xml");
}

TEST(UserFolder, AMissingDefaultFileStopsTheCopiesThere) {
    // Password.ini is left out. SearchEngine.xml is present but comes after it in the copying
    // order, so it must not be copied, while the four files before the gap stay in place.
    ProgramFolder program(
        {"data.xml", "AllowUrl.txt", "HtmlFilter.ini", "Tovel.ini", "SearchEngine.xml"});
    UserFolder folder(program.Context());

    EXPECT_FALSE(folder.Prepare());
    for (std::string_view name : {"data.xml", "AllowUrl.txt", "HtmlFilter.ini", "Tovel.ini"}) {
        EXPECT_TRUE(fs::exists(folder.Folder() / name)) << name;
    }
    EXPECT_FALSE(fs::exists(folder.Folder() / "Password.ini"));
    EXPECT_FALSE(fs::exists(folder.Folder() / "SearchEngine.xml"));
    EXPECT_EQ(folder.GeneralSettingsFile(), program.exeFolder / "Setting.ini");

    // Once the default folder is complete, the next set-up finishes and moves the paths.
    WriteFile(program.root / "Default" / "Password.ini", "");
    // The same object may be prepared again after a failure, and an empty default file counts as
    // present.
    EXPECT_TRUE(folder.Prepare());
    EXPECT_EQ(folder.GeneralSettingsFile(), folder.Folder() / "Tovel.ini");
}

TEST(UserFolder, AnUnknownUserIsNoname) {
    ProgramFolder program(AllFiles());
    UserFolder folder(program.Context(""));
    EXPECT_EQ(folder.Folder(), program.root / "noname");
    EXPECT_TRUE(folder.Prepare());
}

TEST(UserFolder, ProcessesPreparingAtOnceAllSucceedWithWholeFiles) {
    ProgramFolder program(AllFiles());
    // 1 << 20 is 1048576 bytes, which gives the processes time to meet a copy that another one has
    // only half written.
    const std::string big(1 << 20, 'x');
    WriteFile(program.root / "Default" / "data.xml", big);

    std::vector<pid_t> children;
    for (int i = 0; i < 6; ++i) {
        const pid_t pid = ::fork();
        // The child reports through its exit status. _exit leaves without running the test
        // program's exit handlers or flushing its copied output buffers a second time.
        if (pid == 0) {
            UserFolder folder(program.Context());
            const bool ok = folder.Prepare() && ReadFile(folder.Folder() / "data.xml") == big;
            ::_exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // A child killed by a signal has no exit status, so WIFEXITED is asked first.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(ReadFile(program.root / "taro" / "data.xml"), big);
}

TEST(UserFolder, TheProcessFolderIsTheFolderOfThisModule) {
    // This test binary links the folder code statically, so the module is the binary itself.
    const fs::path exe = fs::read_symlink("/proc/self/exe");
    EXPECT_EQ(ModuleFolder(), exe.parent_path());
    EXPECT_EQ(ExecutableFolder(), exe.parent_path());
    // Qualified because the plain name means the test's own struct in this namespace.
    EXPECT_EQ(common::ProgramFolder(), exe.parent_path());
    EXPECT_EQ(DefaultFolder(), exe.parent_path() / "Default");
    EXPECT_EQ(DataFilePath(), UserFolderPath() / "data.xml");
    // The user's name depends on the account running the test, so only the parent folder is
    // compared.
    EXPECT_EQ(UserFolderPath().parent_path(), exe.parent_path());
}

}  // namespace
}  // namespace kavo::common

namespace kavo::common {
namespace {

TEST(UserFolder, AProgramFolderThatCannotBeWrittenKeepsTheUserFolderInTheUsersDataFolder) {
    ProgramFolder program(AllFiles());
    UserFolderContext context = program.Context();
    // Neither share nor kavo exists yet; only the temporary directory above them does.
    const fs::path data = test::MakeTempDir("xdg") / "share" / "kavo";
    context.userDataFolder = data;
    context.programFolderWritable = false;
    UserFolder folder(context);
    EXPECT_EQ(folder.Folder(), data / "taro");
    EXPECT_EQ(folder.UserRoot(), data);
    // Only the user's files move. The defaults and the template are still found beside the
    // programs.
    EXPECT_EQ(folder.DefaultFolder(), program.root / "Default");
    EXPECT_EQ(folder.DataTemplateFile(), program.root / "root.xml");

    // A fresh account has no data folder yet: it is made, private to the user.
    ASSERT_TRUE(folder.Prepare());
    EXPECT_EQ(folder.GeneralSettingsFile(), data / "taro" / "Tovel.ini");
    EXPECT_EQ(test::ReadFile(data / "taro" / "SearchEngine.xml"), "default SearchEngine.xml");
    struct stat st {};
    ASSERT_EQ(::stat(data.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_FALSE(fs::exists(program.root / "taro"));

    // A writable program folder keeps it beside the programs, as before.
    context.programFolderWritable = true;
    // userDataFolder is still set here, so this also shows that it is ignored when the program
    // folder is writable.
    EXPECT_EQ(UserFolder(context).Folder(), program.root / "taro");
}

TEST(UserFolder, TheUsersDataFolderFollowsXdgDataHome) {
    const char* before = std::getenv("XDG_DATA_HOME");
    // Holds a copy, because setenv may invalidate the pointer from getenv. An empty optional marks
    // a variable that was not set, as opposed to one set to an empty text.
    const std::optional<std::string> saved =
        before != nullptr ? std::optional<std::string>(before) : std::nullopt;
    ::setenv("XDG_DATA_HOME", "/somewhere/data", 1);
    EXPECT_EQ(UserDataFolder(), fs::path("/somewhere/data/kavo"));
    // A relative value is not a base directory: the default under HOME is taken.
    ::setenv("XDG_DATA_HOME", "relative", 1);
    EXPECT_EQ(UserDataFolder(), fs::path(std::getenv("HOME")) / ".local/share/kavo");
    // This is reached even after a failed check above, since EXPECT does not return, so later
    // tests in the process see the old value again.
    if (saved) {
        ::setenv("XDG_DATA_HOME", saved->c_str(), 1);
    } else {
        ::unsetenv("XDG_DATA_HOME");
    }
}

}  // namespace
}  // namespace kavo::common
