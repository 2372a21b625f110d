#pragma once

#include <cstdint>

namespace kavo::engine {

// The check engine's two callbacks into the checker object, made at the end of a tick, after
// the engine's own state is settled (a callback may call back into the engine or stop it).
class EventSink {
  public:
    // Slot 0: checks found updates since the last announcement; `level` is the highest level
    // (0 to 2) among the items found updated.
    virtual void OnLevelUpdate(std::int32_t level) = 0;
    // Slot 1: an all-check run completed; `updatedCount` items have status Updated.
    virtual void OnAllCheckDone(std::int32_t updatedCount) = 0;

  protected:
    ~EventSink() = default;
};

}  // namespace kavo::engine
