/*
 * Turns progress notices into the changes the dialog has to show. The bar value is set on every
 * notice with a known total, while the texts wait for the next refresh. Update paces the refreshes
 * and hands the bytes and elapsed time to TakeSample, which keeps the recent rates.
 */
#include "downloader/ProgressDisplay.h"

#include <numeric>

#include "downloader/ProgressText.h"
#include "platform/ui/System.h"

namespace kavo::downloader {

TickClock SystemTickClock() {
    return [] { return ui::TickCount64(); };
}

ProgressDisplay::ProgressDisplay(TickClock clock) : clock_(std::move(clock)) {}

void ProgressDisplay::Begin() {
    if (!begun_) {
        begun_ = true;
        lastRefresh_ = clock_();
    }
}

ProgressView ProgressDisplay::Update(std::uint64_t received, std::uint64_t total,
                                     const std::string& fileName) {
    Begin();
    ProgressView view;
    if (total != 0) {
        // A server may send more than it announced; the bar stops at full.
        view.bar = static_cast<int>(std::min(Percent(received, total), 100.0));
    }
    const std::uint64_t now = clock_();
    const std::uint64_t elapsed = now - lastRefresh_;
    // Exactly 1000 ms still waits, so TakeSample never divides by zero.
    if (elapsed <= kRefreshMilliseconds) {
        return view;
    }
    lastRefresh_ = now;
    if (!fileName.empty()) {
        view.caption = ProgressCaption(received, total, fileName);
    }
    view.status = StatusText(received, total);
    if (std::optional<std::uint64_t> rate = TakeSample(received, elapsed)) {
        view.remaining = RemainingText(received, total, *rate);
    }
    return view;
}

std::optional<std::uint64_t> ProgressDisplay::TakeSample(std::uint64_t received,
                                                         std::uint64_t elapsed) {
    // A count that went back gains 0 instead of wrapping round.
    const std::uint64_t gained = received >= lastReceived_ ? received - lastReceived_ : 0;
    lastReceived_ = received;
    // Bytes per second: 300000 bytes in 1500 ms give 200000.
    ring_[next_] = gained * 1000 / elapsed;
    next_ = (next_ + 1) % ring_.size();
    // The index is back at 0 after the fourth sample; from then on each sample replaces the
    // oldest.
    if (next_ == 0) {
        filled_ = true;
    }
    if (!filled_) {
        return std::nullopt;
    }
    return std::accumulate(ring_.begin(), ring_.end(), std::uint64_t{0}) / ring_.size();
}

}  // namespace kavo::downloader
