// Windows found by class across processes on the private session bus.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>

#include "harness/TestEnvironment.h"
#include "harness/Wait.h"
#include "platform/ui/WindowFinder.h"

namespace kavo::ui {
namespace {

using namespace std::chrono_literals;
using test::WaitUntil;

// Gives each test its own owner process, which announces one KavoMonitorWnd and two IEFrame
// windows and logs to file_. It prints "ready" after all three are announced, so a test can look
// them up at once without polling.
class WindowFinderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        file_ = (test::MakeTempDir("windows") / "log.txt").string();
        owner_.start(QString::fromLatin1(KAVO_WINDOW_OWNER), {QString::fromStdString(file_)});
        ASSERT_TRUE(owner_.waitForStarted(5000));
        // No event loop runs here, so waitForReadyRead is what moves the pipe's data into the
        // QProcess. The wait also ends when the process has exited, for example with 3 because a
        // window could not be announced; the line read below is then empty and the setup fails
        // without waiting for the deadline.
        ASSERT_TRUE(WaitUntil([this] {
            owner_.waitForReadyRead(10);
            return owner_.canReadLine() || owner_.state() == QProcess::NotRunning;
        }));
        ASSERT_EQ(owner_.readLine().trimmed(), QByteArray("ready"));
    }
    void TearDown() override {
        // Ended and waited for here, because a QProcess destroyed while its process runs warns and
        // kills it. After a test that has already killed the owner, both calls do nothing.
        owner_.kill();
        owner_.waitForFinished(5000);
    }

    std::string file_;
    QProcess owner_;
};

TEST_F(WindowFinderTest, SendReturnsAfterTheOwnerHandledTheMessage) {
    const std::optional<WindowHandle> monitor = FindWindow("KavoMonitorWnd");
    ASSERT_TRUE(monitor);
    EXPECT_EQ(FindWindow("kavomonitorwnd"), monitor) << "class names compare without case";
    // The owner sleeps 200 ms before it writes "saved" and answers 42. The file is read right
    // afterwards without polling, so a send that returned early would find the line missing.
    EXPECT_EQ(SendMessage(*monitor, WM_ENDSESSION, 1, 0), std::optional<std::intptr_t>(42));
    EXPECT_EQ(test::ReadFile(file_), "saved\n");
}

TEST_F(WindowFinderTest, PostedMessagesAreQueuedInOrder) {
    const std::optional<WindowHandle> monitor = FindWindow("KavoMonitorWnd");
    ASSERT_TRUE(monitor);
    ASSERT_TRUE(PostMessage(*monitor, WM_USER, 1, 0));
    ASSERT_TRUE(PostMessage(*monitor, WM_USER, 2, 0));
    // Posting does not wait for the handler, so the file has to be polled; its content also shows
    // that 1 was handled before 2.
    EXPECT_TRUE(WaitUntil([this] { return test::ReadFile(file_) == "posted 1\nposted 2\n"; }))
        << test::ReadFile(file_);
}

TEST_F(WindowFinderTest, EveryWindowOfAClassIsListed) {
    // Makes a third IEFrame, in this process. It answers 3, while the owner's two answer 1 and 2,
    // so the answers tell the windows apart.
    AnnouncedWindow mine(
        "IEFrame", [](std::uint32_t, std::uintptr_t, std::intptr_t) { return std::intptr_t{3}; });
    ASSERT_TRUE(mine.IsAnnounced());
    const std::vector<WindowHandle> frames = FindWindows("IEFrame");
    ASSERT_EQ(frames.size(), 3u);
    std::vector<std::intptr_t> answers;
    std::vector<std::intptr_t> owners;  // the other process's, in listing order
    for (const WindowHandle& frame : frames) {
        // A failed send becomes -1, which ends up in both lists and makes the comparisons fail.
        const std::intptr_t answer = SendMessage(frame, WM_USER, 0, 0).value_or(-1);
        answers.push_back(answer);
        if (answer != 3) {
            owners.push_back(answer);
        }
    }
    // Sorted because the place of this process's window in the listing is left open; owners keeps
    // the listing order.
    std::sort(answers.begin(), answers.end());
    EXPECT_EQ(answers, (std::vector<std::intptr_t>{1, 2, 3}));
    EXPECT_EQ(owners, (std::vector<std::intptr_t>{1, 2})) << "listed in announcement order";
    EXPECT_TRUE(FindWindows("NoSuchClass").empty());
}

TEST_F(WindowFinderTest, ASendWaitHandlesMessagesSentBack) {
    int handled = 0;
    AnnouncedWindow back("TestBack", [&handled](std::uint32_t msg, std::uintptr_t, std::intptr_t) {
        ++handled;
        return std::intptr_t{msg == WM_USER + 2 ? 10 : 0};
    });
    ASSERT_TRUE(back.IsAnnounced());
    const std::optional<WindowHandle> monitor = FindWindow("KavoMonitorWnd");
    ASSERT_TRUE(monitor);
    // The monitor's handler sends WM_USER + 2 back to this process while this call is still
    // waiting. The wait has to run that handler, which answers 10; the monitor adds 1 and 11 comes
    // back. Without this, both processes would wait for each other.
    EXPECT_EQ(SendMessage(*monitor, WM_USER + 1, 0, 0), std::optional<std::intptr_t>(11));
    EXPECT_EQ(handled, 1);
    // A window of this process is called directly.
    EXPECT_EQ(SendMessage(back.Handle(), WM_USER + 2, 0, 0), std::optional<std::intptr_t>(10));
    EXPECT_EQ(handled, 2);
}

TEST_F(WindowFinderTest, AWindowsProcessIsTheOneOwningItOnTheBus) {
    const std::optional<WindowHandle> monitor = FindWindow("KavoMonitorWnd");
    ASSERT_TRUE(monitor);
    EXPECT_EQ(WindowProcessId(*monitor), std::optional<std::int64_t>(owner_.processId()));
    AnnouncedWindow mine(
        "TestMine", [](std::uint32_t, std::uintptr_t, std::intptr_t) { return std::intptr_t{0}; });
    ASSERT_TRUE(mine.IsAnnounced());
    EXPECT_EQ(WindowProcessId(mine.Handle()),
              std::optional<std::int64_t>(QCoreApplication::applicationPid()));
    // A name shaped like a window's but with no owner on the bus has no process.
    EXPECT_EQ(WindowProcessId(WindowHandle{"org.kavo.Window.c_none.w1_1"}), std::nullopt);
}

TEST_F(WindowFinderTest, GoneWindowsAndBadNames) {
    const std::optional<WindowHandle> monitor = FindWindow("KavoMonitorWnd");
    ASSERT_TRUE(monitor);
    EXPECT_TRUE(WindowProcessId(*monitor));
    owner_.kill();
    owner_.waitForFinished(5000);
    // A killed process cannot withdraw its windows itself; they go when the bus notices the lost
    // connection, which may take a moment.
    EXPECT_TRUE(WaitUntil([] { return !FindWindow("KavoMonitorWnd"); }));
    // The handle is a plain value that outlives its window, and using it now has to fail instead
    // of waiting for an answer.
    EXPECT_EQ(SendMessage(*monitor, WM_ENDSESSION, 1, 0), std::nullopt);
    EXPECT_FALSE(PostMessage(*monitor, WM_USER, 1, 0));
    EXPECT_EQ(WindowProcessId(*monitor), std::nullopt);
    // This name does have an owner on the bus, so it is refused for not being a window's name.
    EXPECT_EQ(WindowProcessId(WindowHandle{"org.freedesktop.DBus"}), std::nullopt);
    EXPECT_EQ(SendMessage(WindowHandle{"org.freedesktop.DBus"}, WM_USER, 0, 0), std::nullopt);

    // Constructing a window with such a name does not throw; it just stays unannounced.
    for (const char* bad : {"", "bad-name", "dotted.name", "space name"}) {
        AnnouncedWindow window(
            bad, [](std::uint32_t, std::uintptr_t, std::intptr_t) { return std::intptr_t{0}; });
        EXPECT_FALSE(window.IsAnnounced()) << bad;
        EXPECT_TRUE(FindWindows(bad).empty()) << bad;
    }
    {
        AnnouncedWindow brief(
            "Brief", [](std::uint32_t, std::uintptr_t, std::intptr_t) { return std::intptr_t{0}; });
        EXPECT_TRUE(FindWindow("Brief"));
    }
    EXPECT_FALSE(FindWindow("Brief")) << "a window is no longer listed once it is gone";
}

}  // namespace
}  // namespace kavo::ui

namespace kavo::ui {
namespace {

TEST(AnnouncedWindowTest, PostsQueuedForAWindowThatEndedAreDropped) {
    int handled = 0;
    std::unique_ptr<AnnouncedWindow> window;
    // The first posted message ends the window, as a close message may.
    window = std::make_unique<AnnouncedWindow>(
        "Ending", [&handled, &window](std::uint32_t, std::uintptr_t, std::intptr_t) {
            ++handled;
            // Nothing captured is touched after this, because the handler may be destroyed
            // together with the window.
            window.reset();
            return std::intptr_t{0};
        });
    ASSERT_TRUE(window->IsAnnounced());
    const WindowHandle handle = window->Handle();
    for (int i = 0; i < 5; ++i) {
        // All five posts must be accepted, so none may be handled inside PostMessage: the first
        // one handled ends the window, and the next post would fail.
        ASSERT_TRUE(PostMessage(handle, WM_USER, 0, 0));
    }
    EXPECT_TRUE(test::WaitUntil([&] { return handled > 0; }));
    // Gives the four remaining messages 300 ms in which a second call would show up.
    EXPECT_TRUE(test::StaysFalse([&] { return handled > 1; }, 300ms));
    EXPECT_EQ(handled, 1);
    EXPECT_FALSE(window);
}

}  // namespace
}  // namespace kavo::ui
