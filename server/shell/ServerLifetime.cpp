/*
 * Decides when a serving process may end. Callers on other threads change the atomics, or set a
 * flag under mutex_ and wake the condition variable; MonitorMain, on its own thread, consumes
 * those events through WaitForRelease. A release arrives by two paths: Unlock signals it directly,
 * while the watched counts are only polled, so their fall to zero is inferred from
 * objectsOutstanding_. Once StopMonitor has set stopping_, waits return false and the thread winds
 * down.
 */
#include "server/shell/ServerLifetime.h"

#include <system_error>

namespace kavo::shell {

ServerLifetime::ServerLifetime(QuitRequest quit, LifetimeOptions options)
    : quit_(std::move(quit)), options_(options) {}

ServerLifetime::~ServerLifetime() {
    StopMonitor();
}

void ServerLifetime::StopMonitor() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the mutex so that the monitor cannot test its wait condition, miss this change
        // and then sleep through the wake. Nothing clears it again.
        stopping_ = true;
    }
    wake_.notify_all();
    // After a join the thread is no longer joinable, so the destructor may follow an explicit
    // stop. The monitor thread must not call this, as it would join itself.
    if (monitor_.joinable()) {
        monitor_.join();
    }
}

void ServerLifetime::Lock() {
    count_.fetch_add(1);
    waitForRelease_.store(true);
}

void ServerLifetime::Unlock() {
    // fetch_sub gives the old value: 1 - 1 is 0 for the last lock, 2 - 1 leaves one held.
    if (count_.fetch_sub(1) - 1 != 0) {
        return;
    }
    if (WatchedCount() != 0) {
        // The last object's end will be the release of the last lock.
        objectsOutstanding_.store(true);
        return;
    }
    // Set before the signal, so that a release landing just after a linger timed out is still seen
    // by MonitorMain's last check.
    activity_.store(true);
    Signal();
}

long ServerLifetime::WatchedCount() const {
    // WaitForRelease calls this with mutex_ held, so a count function must not call Recount or
    // release the last lock: both take that mutex.
    long total = objects_.Count();
    for (const std::function<long()>& count : watched_) {
        total += count();
    }
    return total;
}

long ServerLifetime::LockCount() const {
    return count_.load() + WatchedCount();
}

void ServerLifetime::AddWatchedCount(std::function<long()> count) {
    watched_.push_back(std::move(count));
}

void ServerLifetime::ObjectMade() {
    objectsOutstanding_.store(true);
    waitForRelease_.store(true);
}

bool ServerLifetime::SettingsWindowOpen() const {
    const engine::SettingsWindowSeam* window = settingsWindow_.load();
    return window != nullptr && window->IsSettingsWindowShown();
}

void ServerLifetime::Signal() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        signalled_ = true;
    }
    wake_.notify_all();
}

void ServerLifetime::Recount() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++recounts_;
    }
    wake_.notify_all();
}

bool ServerLifetime::WaitForRelease(const std::chrono::milliseconds* limit) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = limit ? Clock::now() + *limit : Clock::time_point::max();
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (stopping_) {
            return false;
        }
        if (signalled_) {
            // Several releases before this look count as one.
            signalled_ = false;
            return true;
        }
        // The objects hold their locks through a plain count: notice when it has come down to
        // zero, as Unlock does for the server's own locks.
        if (WatchedCount() != 0) {
            objectsOutstanding_.store(true);
            waitForRelease_.store(true);
        } else if (objectsOutstanding_.exchange(false) && count_.load() == 0) {
            // The exchange reports each fall to zero once. If the server's own locks remain,
            // nothing is reported here and the last Unlock signals instead.
            activity_.store(true);
            return true;
        }
        const Clock::time_point now = Clock::now();
        if (now >= deadline) {
            return false;
        }
        const Clock::time_point poll = now + options_.objectPoll;
        // Read under the mutex held since the counts were polled, so a later Recount differs from
        // it and ends the sleep.
        const std::uint64_t seen = recounts_;
        wake_.wait_until(lock, poll < deadline ? poll : deadline,
                         [&] { return stopping_ || signalled_ || recounts_ != seen; });
    }
}

void ServerLifetime::MonitorMain() {
    for (;;) {
        if (waitForRelease_.load() && !WaitForRelease(nullptr)) {
            return;  // stopping
        }
        // Each release restarts the full linger. Clearing activity_ first means that, after the
        // loop, true can only stand for a release that raced with the time-out.
        do {
            activity_.store(false);
        } while (WaitForRelease(&options_.linger));
        {
            // False from the wait means time-out or stop; only a time-out may go on towards the
            // quit request.
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_) {
                return;
            }
        }
        if (activity_.load() || LockCount() != 0) {
            continue;
        }
        if (SettingsWindowOpen()) {
            waitForRelease_.store(false);
            continue;
        }
        if (quit_) {
            quit_();
        }
        return;
    }
}

bool ServerLifetime::StartMonitor() {
    if (monitor_.joinable()) {
        return true;
    }
    try {
        monitor_ = std::thread([this] { MonitorMain(); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

}  // namespace kavo::shell
