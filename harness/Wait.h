#pragma once

#include <chrono>
#include <functional>

namespace kavo::test {

// Serves the thread's events until `done` holds; false when `limit` passes first. Conditions
// that another thread or process makes true are seen within a few milliseconds.
bool WaitUntil(const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::seconds(20));
inline bool WaitUntil(const std::function<bool()>& done, int limitMs) {
    return WaitUntil(done, std::chrono::milliseconds(limitMs));
}

// Serves the thread's events for `period` and tells whether `condition` stayed false all along;
// returns false as soon as it holds. For the events that must not come.
bool StaysFalse(const std::function<bool()>& condition, std::chrono::milliseconds period);
inline bool StaysFalse(const std::function<bool()>& condition, int periodMs) {
    return StaysFalse(condition, std::chrono::milliseconds(periodMs));
}

// Serves the thread's events for `period`, for a delay that is itself under test (a timer that
// must not have fired yet, a linger that must pass).
void ServeEventsFor(std::chrono::milliseconds period);
inline void ServeEventsFor(int periodMs) {
    ServeEventsFor(std::chrono::milliseconds(periodMs));
}

}  // namespace kavo::test
