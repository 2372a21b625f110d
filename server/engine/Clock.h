#pragma once

#include <functional>

#include "server/engine/CalendarTime.h"

namespace kavo::engine {

// Where the checker reads the current UTC time; tests hand in a clock they move themselves.
using Clock = std::function<CalendarTime()>;

// The system's UTC clock.
[[nodiscard]] inline Clock SystemClock() {
    return [] { return NowUtc(); };
}

// Whether the machine can reach the network (modem, LAN or proxy); by default the platform's
// connected-state test.
using ConnectedTest = std::function<bool()>;

}  // namespace kavo::engine
