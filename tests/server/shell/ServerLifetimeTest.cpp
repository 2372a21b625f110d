/*
 * Checks when a server with no more clients asks to quit, and how the class factories feed the
 * lock count behind that decision. Explicit locks, living objects and watched counts add up to one
 * total; once it has been used and is back at zero, a monitor thread waits one linger and then
 * calls the quit callback. The fixture records that callback in atomics, since it arrives on
 * another thread, and the tests poll for it. Watched counts and windows are attached before
 * StartMonitor. The factory tests start no monitor and read the total directly.
 */
#include "server/shell/ServerLifetime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "server/shell/ServerFactories.h"

namespace kavo::shell {
namespace {

using namespace std::chrono_literals;

class FakeWindow final : public engine::SettingsWindowSeam {
  public:
    void ShowSettingsWindow() override {}
    void OpenNewItemSheet(const std::optional<engine::NewItemFields>&) override {}
    bool IsSettingsWindowShown() const override { return shown.load(); }
    bool IsPropertySheetShown() const override { return false; }
    // Atomic because the test changes it while the monitor thread is running.
    std::atomic<bool> shown{false};
};

// A lifetime whose quit request is recorded; the linger is short.
class ServerLifetimeTest : public ::testing::Test {
  protected:
    LifetimeOptions Options(std::chrono::milliseconds linger) {
        LifetimeOptions o;
        o.linger = linger;
        // Well below the shortest linger used with it, 20 ms, so a changed count is noticed early
        // in the wait.
        o.objectPoll = 5ms;
        return o;
    }
    std::unique_ptr<ServerLifetime> Make(std::chrono::milliseconds linger) {
        auto lifetime = std::make_unique<ServerLifetime>(
            [this] {
                ++quits;
                quitAt = std::chrono::steady_clock::now();
            },
            Options(linger));
        return lifetime;
    }
    // Polls for a quit request until `limit`.
    bool QuitWithin(std::chrono::milliseconds limit) {
        // A false result means the full limit has passed, so tests also use this as a delay. A
        // recorded quit is not reset: after one, later calls return true at once.
        const auto end = std::chrono::steady_clock::now() + limit;
        while (quits.load() == 0 && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(2ms);
        }
        // Reads once more after the loop, so a quit that came during the last sleep still counts.
        return quits.load() != 0;
    }

    std::atomic<int> quits{0};
    std::atomic<std::chrono::steady_clock::time_point> quitAt{};
};

TEST_F(ServerLifetimeTest, NoClientEverMeansNoEnd) {
    auto lifetime = Make(20ms);
    ASSERT_TRUE(lifetime->StartMonitor());
    // Ten lingers go by without a quit, because the total has not yet been raised and so nothing
    // has been released.
    EXPECT_FALSE(QuitWithin(200ms));
    lifetime->StopMonitor();
    EXPECT_EQ(quits.load(), 0);
}

TEST_F(ServerLifetimeTest, EndsOneLingerAfterTheLastUnlock) {
    auto lifetime = Make(150ms);
    ASSERT_TRUE(lifetime->StartMonitor());
    lifetime->Lock();
    lifetime->Lock();
    lifetime->Unlock();
    // Two locks less one unlock leave a total of 1, and 250 ms is longer than the 150 ms linger,
    // so a quit started by the first unlock would show here.
    EXPECT_FALSE(QuitWithin(250ms)) << "a lock is still held";
    // Taken before the unlock, so the measured span cannot come out shorter than the linger
    // itself.
    const auto released = std::chrono::steady_clock::now();
    lifetime->Unlock();
    ASSERT_TRUE(QuitWithin(2s));
    EXPECT_GE(quitAt.load() - released, 150ms);
    EXPECT_EQ(quits.load(), 1);
}

TEST_F(ServerLifetimeTest, ClientDuringTheLingerKeepsTheServer) {
    auto lifetime = Make(200ms);
    ASSERT_TRUE(lifetime->StartMonitor());
    lifetime->Lock();
    lifetime->Unlock();
    EXPECT_FALSE(QuitWithin(100ms));
    lifetime->Lock();  // a new client within the linger
    // About 100 ms of the first linger were left when the new lock came. Waiting 400 ms shows that
    // the lock cancelled that linger and did not merely delay the check.
    EXPECT_FALSE(QuitWithin(400ms));
    const auto released = std::chrono::steady_clock::now();
    lifetime->Unlock();
    ASSERT_TRUE(QuitWithin(2s));
    EXPECT_GE(quitAt.load() - released, 200ms);
}

TEST_F(ServerLifetimeTest, EachReleaseRestartsTheLinger) {
    auto lifetime = Make(200ms);
    ASSERT_TRUE(lifetime->StartMonitor());
    for (int i = 0; i < 4; ++i) {  // a client comes and goes every 100 ms
        lifetime->Lock();
        lifetime->Unlock();
        // Four rounds take 400 ms, twice the linger. Had the first release's linger kept running,
        // the quit would have come around the end of the second round.
        EXPECT_FALSE(QuitWithin(100ms));
    }
    EXPECT_EQ(quits.load(), 0);
    ASSERT_TRUE(QuitWithin(2s));
}

TEST_F(ServerLifetimeTest, WatchedCountsAreLocksAsWell) {
    auto lifetime = Make(100ms);
    std::atomic<long> clientRefs{0};
    lifetime->AddWatchedCount([&] { return clientRefs.load(); });
    ASSERT_TRUE(lifetime->StartMonitor());
    {
        com::ModuleLock snapshot(lifetime->objects());
        clientRefs = 1;
        lifetime->ObjectMade();
        // One for the snapshot's module lock and one for the watched reference.
        EXPECT_EQ(lifetime->LockCount(), 2);
        clientRefs = 0;
        // The watched count is back at 0 but the snapshot still counts 1, so the linger must not
        // begin until the block ends.
        EXPECT_FALSE(QuitWithin(250ms)) << "a snapshot object still lives";
    }
    EXPECT_EQ(lifetime->LockCount(), 0);
    ASSERT_TRUE(QuitWithin(2s));
}

TEST_F(ServerLifetimeTest, ClientThatCameAndWentBetweenTwoLooksIsNoticed) {
    auto lifetime = Make(100ms);
    std::atomic<long> clientRefs{0};
    lifetime->AddWatchedCount([&] { return clientRefs.load(); });
    ASSERT_TRUE(lifetime->StartMonitor());
    // The watched count stays at 0 throughout, so polling alone would see no client. ObjectMade
    // tells the monitor that there was one, which is what lets the linger start, unlike in the
    // test without any client.
    lifetime->ObjectMade();  // handed out and released again at once
    ASSERT_TRUE(QuitWithin(2s));
}

TEST_F(ServerLifetimeTest, RecountLooksAtTheWatchedCountsAtOnce) {
    LifetimeOptions options = Options(50ms);
    options.objectPoll = 10min;  // only a recount makes the monitor look
    // Built directly because Make would put the short poll interval back.
    ServerLifetime lifetime([this] { ++quits; }, options);
    std::atomic<long> clientRefs{1};
    lifetime.AddWatchedCount([&] { return clientRefs.load(); });
    ASSERT_TRUE(lifetime.StartMonitor());
    lifetime.ObjectMade();
    lifetime.Recount();
    EXPECT_FALSE(QuitWithin(50ms)) << "a client holds a reference";
    clientRefs = 0;
    // Four lingers pass after the count drops to 0. With a poll interval of ten minutes the
    // monitor still works with the 1 it saw at the last recount.
    EXPECT_FALSE(QuitWithin(200ms)) << "nobody told the monitor";
    lifetime.Recount();
    EXPECT_TRUE(QuitWithin(2s));
}

TEST_F(ServerLifetimeTest, OpenSettingsWindowKeepsTheServerUntilItCloses) {
    auto lifetime = Make(60ms);
    FakeWindow window;
    window.shown = true;
    lifetime->WatchSettingsWindow(&window);
    ASSERT_TRUE(lifetime->StartMonitor());
    lifetime->Lock();
    lifetime->Unlock();
    EXPECT_FALSE(QuitWithin(400ms)) << "the window is open";
    // Locked before the window is marked as closed, so that the monitor finds no moment with
    // neither a client nor a window.
    lifetime->Lock();
    window.shown = false;
    EXPECT_FALSE(lifetime->SettingsWindowClosed()) << "a client holds a lock";
    lifetime->Unlock();
    // The result tells the caller whether the server may end now: false while a lock is held, true
    // once the total is zero and the window is gone.
    EXPECT_TRUE(lifetime->SettingsWindowClosed());
    // Without the immediate end the monitor still ends it after a linger.
    ASSERT_TRUE(QuitWithin(2s));
    // The window is declared after the lifetime and so is destroyed first; the pointer has to be
    // withdrawn before that.
    lifetime->WatchSettingsWindow(nullptr);
}

TEST_F(ServerLifetimeTest, StopMonitorEndsTheThreadWithoutAQuit) {
    auto lifetime = Make(10min);
    ASSERT_TRUE(lifetime->StartMonitor());
    lifetime->Lock();
    lifetime->Unlock();
    // Gives the monitor time to enter its ten-minute linger, so that StopMonitor has to wake a
    // waiting thread.
    EXPECT_FALSE(QuitWithin(20ms));
    const auto start = std::chrono::steady_clock::now();
    lifetime->StopMonitor();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_FALSE(lifetime->MonitorRunning());
    EXPECT_EQ(quits.load(), 0);
}

// A counted object for the factories.
class Thing final : public com::ComObject<com::IUnknown> {
  public:
    // The module count is raised for as long as the object lives, which makes each Thing visible
    // in LockCount.
    explicit Thing(com::ModuleCount* module) : lock_(*module) {}

  private:
    // Private, so outside code can neither delete a Thing nor put one on the stack; its life ends
    // through its reference count.
    ~Thing() override = default;
    com::ModuleLock lock_;
};

TEST(ServerFactoriesTest, SingleInstanceFactoryHandsOutItsOneObject) {
    ServerLifetime lifetime(nullptr);
    int builds = 0;
    auto factory = com::MakeComObject<SingleInstanceFactory>(
        lifetime, [&](com::ComPtr<com::IUnknown>* object) {
            ++builds;
            *object = com::ComPtr<com::IUnknown>::Adopt(
                static_cast<com::IUnknown*>(new Thing(&lifetime.objects())));
            return com::S_OK;
        });
    // The object is built together with the factory, before any request has been made.
    EXPECT_EQ(builds, 1);
    com::ComPtr<com::IUnknown> a;
    com::ComPtr<com::IUnknown> b;
    ASSERT_EQ(factory->CreateInstance(nullptr, com::IUnknown::iid, a.ReleaseAndGetVoidAddress()),
              com::S_OK);
    ASSERT_EQ(factory->CreateInstance(nullptr, com::IUnknown::iid, b.ReleaseAndGetVoidAddress()),
              com::S_OK);
    EXPECT_EQ(a.Get(), b.Get());
    EXPECT_EQ(builds, 1);

    // Starts as a non-null value so that the check below proves the factory clears the result when
    // it refuses.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->CreateInstance(a.Get(), com::IUnknown::iid, &out),
              com::CLASS_E_NOAGGREGATION);
    EXPECT_EQ(out, nullptr);

    EXPECT_EQ(factory->LockServer(true), com::S_OK);
    // Objects are counted, not references: a and b point to the same Thing and add 1 between them.
    EXPECT_EQ(lifetime.LockCount(), 2);  // the lock and the one object
    EXPECT_EQ(factory->LockServer(false), com::S_OK);
    EXPECT_EQ(lifetime.LockCount(), 1);
}

TEST(ServerFactoriesTest, FailedBuildIsAnsweredWithItsCode) {
    ServerLifetime lifetime(nullptr);
    auto factory = com::MakeComObject<SingleInstanceFactory>(
        lifetime, [](com::ComPtr<com::IUnknown>*) { return com::E_OUTOFMEMORY; });
    void* out = nullptr;
    // A failed build does not keep the factory from being made; the client gets the builder's code
    // when it asks for an object.
    EXPECT_EQ(factory->CreateInstance(nullptr, com::IUnknown::iid, &out), com::E_OUTOFMEMORY);
    EXPECT_EQ(out, nullptr);
}

TEST(ServerFactoriesTest, ObjectFactoryMakesANewObjectPerRequestEachHoldingALock) {
    ServerLifetime lifetime(nullptr);
    auto factory = com::MakeComObject<ObjectFactory>(lifetime, [&] {
        return com::ComPtr<com::IUnknown>::Adopt(
            static_cast<com::IUnknown*>(new Thing(&lifetime.objects())));
    });
    com::ComPtr<com::IUnknown> a;
    com::ComPtr<com::IUnknown> b;
    ASSERT_EQ(factory->CreateInstance(nullptr, com::IUnknown::iid, a.ReleaseAndGetVoidAddress()),
              com::S_OK);
    ASSERT_EQ(factory->CreateInstance(nullptr, com::IUnknown::iid, b.ReleaseAndGetVoidAddress()),
              com::S_OK);
    EXPECT_NE(a.Get(), b.Get());
    EXPECT_EQ(lifetime.LockCount(), 2);
    a = nullptr;
    b = nullptr;
    // Reaching zero shows that the factory keeps no reference to what it handed out and that no
    // reference leaked.
    EXPECT_EQ(lifetime.LockCount(), 0);
}

}  // namespace
}  // namespace kavo::shell
