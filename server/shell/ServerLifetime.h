#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/com/ClassFactory.h"
#include "server/engine/SettingsWindowSeam.h"

namespace kavo::shell {

// How long a server with no client lingers before it ends. Tests shorten it.
struct LifetimeOptions {
    std::chrono::milliseconds linger{300000};
    // How often the monitor looks at the watched counts (objects() and AddWatchedCount) on its
    // own; Recount() makes it look at once.
    std::chrono::milliseconds objectPoll{1000};
};

// The life of a serving Oskel process: the lock count, the monitor thread that ends the process
// some time after the last client has gone, and whether the settings window keeps it alive.
//
// The lock count is the server's own count (Lock/Unlock: the class objects' LockServer) plus
// the watched counts: the live objects counted in objects() (snapshot items and collections) and
// those added with AddWatchedCount (the client references on the checker). A watched count that
// comes down to zero is a release of those locks as an Unlock to zero is; the monitor notices it
// when told with Recount() (the bus transport tells whenever what clients hold changes) or
// within objectPoll at the latest, and a factory that hands an object out calls ObjectMade() so
// that even a client that comes and goes between two looks is noticed. The monitor thread:
//   1. while the wait-for-release flag is set (it starts set, and every Lock sets it), waits
//      without limit for a release of the last lock;
//   2. waits `linger` for another release, again and again while one comes;
//   3. after a quiet linger: when the count is not zero (or a release raced in), back to 1;
//   4. when the settings window is open, clears the flag and goes back to 1 (so the state is
//      looked at again after each linger while the window stays open);
//   5. otherwise calls the quit request once and ends.
// Everything but the quit request may be called from any thread.
class ServerLifetime {
  public:
    // Called on the monitor thread: must hand the quit over to the main thread (a queued call).
    using QuitRequest = std::function<void()>;

    explicit ServerLifetime(QuitRequest quit, LifetimeOptions options = {});
    // Stops the monitor thread (without a quit request).
    ~ServerLifetime();
    ServerLifetime(const ServerLifetime&) = delete;
    ServerLifetime& operator=(const ServerLifetime&) = delete;

    void Lock();
    void Unlock();
    // The server's own count plus the live objects.
    long LockCount() const;
    // The count the snapshot objects lock.
    com::ModuleCount& objects() { return objects_; }
    // A further count of locks read by polling; `count` is called on the monitor thread and any
    // other, and must stay callable until the monitor is stopped (StopMonitor). Add before
    // StartMonitor.
    void AddWatchedCount(std::function<long()> count);
    // A factory handed an object (or reference) out to a client: its release will count.
    void ObjectMade();
    // The watched counts may have changed: the monitor looks at them now.
    void Recount();

    // Starts the monitor thread once; false when it cannot be started.
    [[nodiscard]] bool StartMonitor();
    bool MonitorRunning() const { return monitor_.joinable(); }
    // Stops and joins the monitor thread (it posts no quit request then).
    void StopMonitor();

    // The settings window whose being shown keeps the server alive (null: none). The monitor
    // asks it from its own thread; it must stay alive until the monitor is stopped or another
    // window (or null) is watched.
    void WatchSettingsWindow(const engine::SettingsWindowSeam* window) {
        settingsWindow_.store(window);
    }
    bool SettingsWindowOpen() const;
    // The settings window was destroyed. True when the lock count is zero: the caller ends the
    // process at once, without lingering.
    [[nodiscard]] bool SettingsWindowClosed() const { return LockCount() == 0; }

    const LifetimeOptions& options() const { return options_; }

  private:
    // Waits for the shutdown event (auto-reset), without limit when `limit` is null. True when it
    // came; false on time-out or when the thread is being stopped.
    bool WaitForRelease(const std::chrono::milliseconds* limit);
    void Signal();
    void MonitorMain();
    long WatchedCount() const;

    QuitRequest quit_;
    LifetimeOptions options_;
    std::atomic<long> count_{0};
    com::ModuleCount objects_;
    std::vector<std::function<long()>> watched_;
    std::atomic<bool> waitForRelease_{true};
    std::atomic<bool> activity_{false};
    std::atomic<const engine::SettingsWindowSeam*> settingsWindow_{nullptr};
    // Live objects were seen (or made) since the last time the count of objects was zero.
    std::atomic<bool> objectsOutstanding_{false};

    std::mutex mutex_;
    std::condition_variable wake_;
    bool signalled_ = false;
    std::uint64_t recounts_ = 0;
    bool stopping_ = false;
    std::thread monitor_;
};

}  // namespace kavo::shell
