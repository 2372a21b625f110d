/*
 * Exercises DesktopShell by letting it start real shell scripts, and reads what happened from
 * files the scripts write or from a message box recorder. The handler fixture changes PATH so that
 * a test's own script stands in for xdg-open, and installs the recorder as message box service;
 * both are process-wide and are put back after each test. A handler's exit is noticed in the Qt
 * event loop, so a test that expects or rules out a report about it must pump events after Open
 * returns.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "harness/TestEnvironment.h"
#include "harness/Wait.h"
#include "platform/ui/MessageBoxRecorder.h"
#include "platform/ui/Services.h"
#include "platform/ui/Shell.h"

namespace kavo::ui {
namespace {

namespace fs = std::filesystem;

// Waits for a file a started program writes, with a deadline.
std::string WaitForFile(const fs::path& path) {
    if (!test::WaitUntil([&] { return fs::exists(path); })) {
        // The marker comes back as if it were the content, so a missed deadline shows as a
        // readable mismatch in the caller's comparison.
        return "<timed out>";
    }
    return test::ReadFile(path);
}

TEST(DesktopShell, StartsAProgramWithArgumentsAsGiven) {
    fs::path dir = test::MakeTempDir("shell");
    fs::path script = dir / "record.sh";
    fs::path out = dir / "args.txt";
    // The script writes to args.txt.part and renames it at the end, because WaitForFile looks just
    // for existence and could otherwise read a half-written file. The brackets show where each
    // argument starts and ends.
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
    // A bare name is looked up along PATH, unlike the full path above.
    EXPECT_FALSE(shell.Open("no-such-program-anywhere-kavo"));
    EXPECT_FALSE(shell.Open(""));
    // An address takes no arguments.
    EXPECT_FALSE(shell.Open("http://127.0.0.1/", {"extra"}));
}

// Runs the event loop until `done` holds or 20 s pass.
template <typename F>
bool SpinUntil(F done) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // Asked once more after the loop, so a condition met by the last batch of events still counts.
    return done();
}

// "次のものを開けませんでした。" in CP932, the first line of the failure message.
const std::string kNotOpened =
    "\x8e\x9f\x82\xcc\x82\xe0\x82\xcc\x82\xf0\x8a\x4a\x82\xaf\x82\xdc\x82\xb9\x82\xf1"
    "\x82\xc5\x82\xb5\x82\xbd\x81\x42\n";

// A PATH whose only xdg-open is `body`, so the test decides what the desktop's handler does.
class DesktopHandlerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = test::MakeTempDir("handler");
        // Copied into a string, because a later setenv may invalidate the pointer getenv returned.
        // An unset PATH is kept as an empty one.
        oldPath_ = std::getenv("PATH") ? std::getenv("PATH") : "";
        previous_ = SetMessageBoxService(&boxes_);
    }
    void TearDown() override {
        ::setenv("PATH", oldPath_.c_str(), 1);
        // boxes_ is destroyed with the fixture, so it must not stay installed.
        SetMessageBoxService(previous_);
    }
    // dir_ comes first in PATH, so this script is found before a system xdg-open, while the
    // standard folders behind it still supply the commands the body uses.
    void UseHandler(const std::string& body) {
        fs::path script = dir_ / "xdg-open";
        test::WriteFile(script, "#!/bin/sh\n" + body + "\n");
        fs::permissions(script, fs::perms::owner_all);
        ::setenv("PATH", (dir_.string() + ":/bin:/usr/bin").c_str(), 1);
    }
    fs::path dir_;
    std::string oldPath_;
    MessageBoxRecorder boxes_;
    MessageBoxService* previous_ = nullptr;
};

TEST_F(DesktopHandlerTest, AFailingOrMissingHandlerIsToldByName) {
    DesktopShell shell;
    UseHandler("exit 3");  // what xdg-open answers when no application handles the address
    // True says that the handler was started. Its exit status 3 is known later, and the box
    // appears while SpinUntil runs the event loop.
    EXPECT_TRUE(shell.Open("http://127.0.0.1/page.html"));
    ASSERT_TRUE(SpinUntil([&] { return boxes_.count() == 1; }));
    EXPECT_EQ(boxes_.last().text, kNotOpened + "http://127.0.0.1/page.html");

    boxes_.Clear();
    ::setenv("PATH", dir_.string().c_str(), 1);
    fs::remove(dir_ / "xdg-open");
    // PATH now holds just a folder without xdg-open, so nothing can be started: Open itself fails,
    // and the box is already recorded when it returns.
    EXPECT_FALSE(shell.Open("http://127.0.0.1/other.html"));
    ASSERT_EQ(boxes_.count(), 1u);
    EXPECT_EQ(boxes_.last().text, kNotOpened + "http://127.0.0.1/other.html");
}

TEST_F(DesktopHandlerTest, AHandlerThatSucceedsIsNotReported) {
    DesktopShell shell;
    const fs::path seen = dir_ / "seen.txt";
    UseHandler("printf '%s' \"$1\" > '" + seen.string() + "'");
    EXPECT_TRUE(shell.Open("http://127.0.0.1/a b.html"));
    ASSERT_EQ(WaitForFile(seen), "http://127.0.0.1/a b.html");
    // The handler's end is read from the event loop: give it the chance to (wrongly) report.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 300) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    EXPECT_EQ(boxes_.count(), 0u);
}

TEST(ShellRecorder, RecordsAndIsPicked) {
    ShellRecorder recorder;
    ShellService* previous = SetShellService(&recorder);
    EXPECT_TRUE(GetShellService().Open("http://h/", {}));
    recorder.SetResult(false);
    EXPECT_FALSE(GetShellService().Open("/usr/bin/editor", {"/tmp/a file.txt"}));
    ASSERT_EQ(recorder.calls().size(), 2u);
    EXPECT_EQ(recorder.calls()[0].target, "http://h/");
    // The call that was answered with false is recorded too, and the path with a blank stays one
    // argument.
    EXPECT_EQ(recorder.calls()[1].arguments, std::vector<std::string>{"/tmp/a file.txt"});
    SetShellService(previous);
    EXPECT_NE(&GetShellService(), &recorder);
}

TEST(FavoritesFolder, IsInThePlatformFolder) {
    // The expected path is built from KAVO_PLATFORM_DIR, so the test needs that variable set.
    EXPECT_EQ(FavoritesFolder(), fs::path(std::getenv("KAVO_PLATFORM_DIR")) / "Favorites");
}

}  // namespace
}  // namespace kavo::ui
