/*
 * Checks that stop signals reach a callback through the Qt event loop, on the thread that runs it,
 * and that destroying the object restores the default handling.
 */
#include "server/shell/SessionSignals.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QTest>
#include <thread>
#include <vector>

namespace kavo::shell {
namespace {

TEST(SessionSignalsTest, StopSignalsArriveOnTheEventLoopThread) {
    std::vector<int> seen;
    std::thread::id handlerThread;
    {
        SessionSignals signals([&](int s) {
            seen.push_back(s);
            handlerThread = std::this_thread::get_id();
        });
        // Must succeed before raise, since the default action of SIGTERM would end the test
        // process.
        ASSERT_TRUE(signals.Install());
        SessionSignals second([](int) {});
        EXPECT_FALSE(second.Install()) << "one per process";

        ASSERT_EQ(raise(SIGTERM), 0);
        ASSERT_EQ(raise(SIGHUP), 0);
        // Runs the event loop, which delivers both signals in the order raised.
        EXPECT_TRUE(QTest::qWaitFor([&] { return seen.size() == 2; }, 5000));
        EXPECT_EQ(seen, (std::vector<int>{SIGTERM, SIGHUP}));
        EXPECT_EQ(handlerThread, std::this_thread::get_id());
    }
    // Afterwards the defaults are back and another object may take the signals.
    struct sigaction current {};
    sigaction(SIGTERM, nullptr, &current);
    EXPECT_EQ(current.sa_handler, SIG_DFL);
    SessionSignals again([](int) {});
    EXPECT_TRUE(again.Install());
}

}  // namespace
}  // namespace kavo::shell
