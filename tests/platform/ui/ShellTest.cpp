#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/ui/Services.h"
#include "platform/ui/Shell.h"
#include "tests/support/TestEnvironment.h"

namespace kavo::ui {
namespace {

namespace fs = std::filesystem;

// Waits for a file a started program writes, with a deadline.
std::string WaitForFile(const fs::path& path) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (fs::exists(path)) {
            return test::ReadFile(path);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return "<timed out>";
}

TEST(DesktopShell, StartsAProgramWithArgumentsAsGiven) {
    fs::path dir = test::MakeTempDir("shell");
    fs::path script = dir / "record.sh";
    fs::path out = dir / "args.txt";
    test::WriteFile(script, "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > \"" +
                                out.string() + ".part\"\nmv \"" + out.string() + ".part\" \"" +
                                out.string() + "\"\n");
    fs::permissions(script, fs::perms::owner_all);
    DesktopShell shell;
    // Quotes, blanks and shell syntax reach the program untouched and run nothing.
    ASSERT_TRUE(shell.Open(script.string(), {"http://h/a b", "\"quoted\"",
                                             "$(touch " + (dir / "pwned").string() + ")", ";ls"}));
    EXPECT_EQ(WaitForFile(out),
              "[http://h/a b][\"quoted\"][$(touch " + (dir / "pwned").string() + ")][;ls]");
    EXPECT_FALSE(fs::exists(dir / "pwned"));
}

TEST(DesktopShell, RefusesWhatCannotBeStarted) {
    DesktopShell shell;
    fs::path dir = test::MakeTempDir("shell");
    EXPECT_FALSE(shell.Open((dir / "no-such-program").string()));
    EXPECT_FALSE(shell.Open("no-such-program-anywhere-kavo"));
    EXPECT_FALSE(shell.Open(""));
    // An address takes no arguments.
    EXPECT_FALSE(shell.Open("http://127.0.0.1/", {"extra"}));
}

TEST(ShellRecorder, RecordsAndIsPicked) {
    ShellRecorder recorder;
    ShellService* previous = SetShellService(&recorder);
    EXPECT_TRUE(GetShellService().Open("http://h/", {}));
    recorder.SetResult(false);
    EXPECT_FALSE(GetShellService().Open("/usr/bin/editor", {"/tmp/a file.txt"}));
    ASSERT_EQ(recorder.calls().size(), 2u);
    EXPECT_EQ(recorder.calls()[0].target, "http://h/");
    EXPECT_EQ(recorder.calls()[1].arguments, std::vector<std::string>{"/tmp/a file.txt"});
    SetShellService(previous);
    EXPECT_NE(&GetShellService(), &recorder);
}

TEST(FavoritesFolder, IsInThePlatformFolder) {
    EXPECT_EQ(FavoritesFolder(), fs::path(std::getenv("KAVO_PLATFORM_DIR")) / "Favorites");
}

}  // namespace
}  // namespace kavo::ui
