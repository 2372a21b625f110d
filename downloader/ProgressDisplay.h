#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace kavo::downloader {

// Milliseconds from some fixed start; never goes back. Tests pass a clock of their own.
using TickClock = std::function<std::uint64_t()>;
TickClock SystemTickClock();

// What one progress notice changes on screen. Unset fields stay as they are.
struct ProgressView {
    std::optional<int> bar;  // 0..100; set only when the total is known (the bar is then shown)
    std::optional<std::string> caption;
    std::optional<std::string> status;
    std::optional<std::string> remaining;
};

// The progress display state: the display is refreshed at most once a second, and each refresh
// takes one rate sample into a ring of four. The remaining time is shown once the ring has been
// filled, from the average of all four samples.
class ProgressDisplay {
  public:
    static constexpr std::uint64_t kRefreshMilliseconds = 1000;

    explicit ProgressDisplay(TickClock clock);

    // One progress notice: `received` of `total` bytes (0: unknown). `fileName` empty while no
    // file name is known.
    ProgressView Update(std::uint64_t received, std::uint64_t total, const std::string& fileName);

    // Notes the time of the first notice, if none was noted yet.
    void Begin();

  private:
    std::optional<std::uint64_t> TakeSample(std::uint64_t received, std::uint64_t elapsed);

    TickClock clock_;
    bool begun_ = false;
    std::uint64_t lastRefresh_ = 0;
    std::uint64_t lastReceived_ = 0;
    std::array<std::uint64_t, 4> ring_{};
    std::size_t next_ = 0;
    bool filled_ = false;
};

}  // namespace kavo::downloader
