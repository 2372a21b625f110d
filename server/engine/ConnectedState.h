#pragma once

#include <functional>
#include <memory>

class QSocketNotifier;

namespace kavo::engine {

// The platform's connected-state test for the check engine, asked again only when the answer can
// have changed: a routing socket follows the kernel's reports of network links and addresses
// coming and going, and the interfaces are walked once after each report (a walk is a full
// netlink dump, far dearer than a check's own work). Without such a socket every question walks
// the interfaces. An answer a test decided (override, environment) always comes first.
class ConnectedState {
  public:
    // `query`: the platform's test; by default the real one.
    explicit ConnectedState(std::function<bool()> query = {});
    ~ConnectedState();
    ConnectedState(const ConnectedState&) = delete;
    ConnectedState& operator=(const ConnectedState&) = delete;

    [[nodiscard]] bool Ask();
    // The kernel reported a change: the next question walks the interfaces again.
    void OnChange() { stale_ = true; }
    bool Following() const { return fd_ >= 0; }

  private:
    void Drain();

    std::function<bool()> query_;
    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    bool stale_ = true;
    bool answer_ = false;
};

}  // namespace kavo::engine
