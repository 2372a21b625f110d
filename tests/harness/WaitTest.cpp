// The waits every test relies on: they must see what another thread does without an event of its
// own, and the "stays false" wait must report an event that comes early instead of sleeping on.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <thread>

#include "harness/Wait.h"

namespace kavo::test {
namespace {

using namespace std::chrono_literals;

TEST(WaitTest, WaitUntilSeesAConditionAnotherThreadSetsWithoutAnEvent) {
    std::atomic<bool> set{false};
    std::thread setter([&] {
        std::this_thread::sleep_for(30ms);
        set = true;
    });
    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(WaitUntil([&] { return set.load(); }, 5s));
    EXPECT_LT(timer.elapsed(), 2000);
    setter.join();
}

TEST(WaitTest, WaitUntilGivesUpAtItsLimit) {
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(WaitUntil([] { return false; }, 50ms));
    EXPECT_GE(timer.elapsed(), 50);
}

TEST(WaitTest, StaysFalseEndsAtTheEventThatMakesItTrue) {
    bool fired = false;
    QTimer::singleShot(20, [&] { fired = true; });
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(StaysFalse([&] { return fired; }, 5s));
    EXPECT_LT(timer.elapsed(), 2000);

    bool never = false;
    EXPECT_TRUE(StaysFalse([&] { return never; }, 30ms));
}

TEST(WaitTest, ServeEventsForServesTimersThatFallInsideIt) {
    int fired = 0;
    QTimer::singleShot(10, [&] { ++fired; });
    ServeEventsFor(60ms);
    EXPECT_EQ(fired, 1);
}

}  // namespace
}  // namespace kavo::test
