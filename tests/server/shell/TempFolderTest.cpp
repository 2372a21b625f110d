/*
 * Exercises the Tmp folder below the program folder: creating it, emptying and removing it, and
 * making unused file names inside it. Create comes before any use, and both Create and Delete may
 * be repeated.
 */
#include "server/shell/TempFolder.h"

#include <gtest/gtest.h>

#include <set>

#include "harness/TestEnvironment.h"
#include "server/engine/TmpFileName.h"

namespace kavo::shell {
namespace {

namespace fs = std::filesystem;

TEST(TempFolderTest, CreateTakesAnExistingFolderAndDeleteRemovesTheTree) {
    const fs::path program = test::MakeTempDir("program");
    TempFolder tmp(program);
    EXPECT_EQ(tmp.path(), program / "Tmp");
    ASSERT_TRUE(tmp.Create());
    // An existing folder counts as success.
    ASSERT_TRUE(tmp.Create());
    test::WriteFile(tmp.path() / "a.txt", "a");
    test::WriteFile(tmp.path() / "sub" / "deeper" / "b.txt", "b");
    tmp.Delete();
    EXPECT_FALSE(fs::exists(tmp.path()));
    tmp.Delete();  // nothing left: no failure
}

TEST(TempFolderTest, DeleteKeepsDotEntriesAndNeverFollowsLinks) {
    const fs::path program = test::MakeTempDir("program");
    const fs::path outside = test::MakeTempDir("outside");
    test::WriteFile(outside / "keep.txt", "user data");
    TempFolder tmp(program);
    ASSERT_TRUE(tmp.Create());
    test::WriteFile(tmp.path() / ".hidden", "h");
    test::WriteFile(tmp.path() / "x.tmp", "x");
    fs::create_directory_symlink(outside, tmp.path() / "link");

    tmp.Delete();
    // The hidden entry survives, and so the folder has to survive with it.
    EXPECT_TRUE(fs::exists(tmp.path() / ".hidden"));
    EXPECT_FALSE(fs::exists(tmp.path() / "x.tmp"));
    // Looks at the link itself; a plain exists would follow it and miss a dangling link.
    EXPECT_FALSE(fs::exists(fs::symlink_status(tmp.path() / "link")));
    EXPECT_EQ(test::ReadFile(outside / "keep.txt"), "user data");
}

TEST(TempFolderTest, TemporaryNamesInTheFolderDifferAndDoNotExist) {
    TempFolder tmp(test::MakeTempDir("program"));
    ASSERT_TRUE(tmp.Create());
    std::set<fs::path> names;
    for (int i = 0; i < 20; ++i) {
        const std::optional<fs::path> name = engine::MakeTmpFileName(tmp.path(), "Srv", "txt");
        ASSERT_TRUE(name);
        EXPECT_EQ(name->parent_path(), tmp.path());
        EXPECT_EQ(name->extension(), ".txt");
        EXPECT_TRUE(name->filename().string().starts_with("Srv"));
        EXPECT_FALSE(fs::exists(*name));
        // Occupies the name, so the next round has to find a different one.
        test::WriteFile(*name, "used");
        names.insert(*name);
    }
    EXPECT_EQ(names.size(), 20u);
    tmp.Delete();
    // The folder is gone, so no name can be made and the result is empty.
    EXPECT_FALSE(engine::MakeTmpFileName(tmp.path(), "tmp", "htm"));
}

}  // namespace
}  // namespace kavo::shell
