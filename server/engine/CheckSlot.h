#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "server/engine/FetchConnection.h"
#include "server/engine/TargetItem.h"

namespace kavo::engine {

// One of the check engine's places for a running check: the item it holds a reference to, the
// URL being fetched (which changes with each redirect) and the seconds the check has run.
struct CheckSlot {
    bool busy = false;
    TargetItemRef item;
    std::string url;
    std::int32_t secondsElapsed = 0;
    bool restartRequested = false;  // a redirect asked for a new request at the next tick
    CheckState before;              // the item's detection data when the check started
    std::unique_ptr<FetchConnection> connection;
    std::int32_t index = 0;
};

}  // namespace kavo::engine
