/*
 * Makes temporary program folders and the UserFolderContext that points at them. The variant with
 * data starts from the shipped defaults and adds an empty root.xml.
 */
#include "tests/support/ProgramFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "harness/TestEnvironment.h"

namespace kavo::test {

common::UserFolderContext MakeProgramFolder(Defaults defaults, const std::string& stem) {
    common::UserFolderContext context;
    context.programFolder = MakeTempDir(stem);
    context.userName = "tester";
    context.executableFolder = context.programFolder;
    if (defaults == Defaults::Shipped) {
        // The build folder's programs and their Default folder; set by the test registration.
        const char* shipped = std::getenv("KAVO_PROGRAM_DIR");
        EXPECT_NE(shipped, nullptr);
        // Without a recursive option, copy takes the files directly inside "Default" but no
        // subfolders. The null check keeps an unset variable from reaching the path constructor,
        // after the expectation above has recorded it.
        std::filesystem::copy(std::filesystem::path(shipped != nullptr ? shipped : "") / "Default",
                              context.programFolder / "Default");
    }
    return context;
}

common::UserFolderContext MakeProgramFolderWithEmptyData() {
    common::UserFolderContext context = MakeProgramFolder();
    WriteFile(context.programFolder / "root.xml",
              "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<oskel/>\n");
    return context;
}

}  // namespace kavo::test
