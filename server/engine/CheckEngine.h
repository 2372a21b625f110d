#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "server/engine/CheckSlot.h"
#include "server/engine/Clock.h"
#include "server/engine/ConnectedState.h"
#include "server/engine/EventSink.h"
#include "server/engine/FetchOwner.h"
#include "server/engine/ItemList.h"
#include "server/engine/OskelSettings.h"

class QTimer;

namespace kavo::engine {

// What a check engine is built with; the defaults are the server's.
struct CheckEngineOptions {
    std::chrono::milliseconds tickInterval{1000};
    Clock clock = SystemClock();
    ConnectedTest connected;     // empty: the platform's connected-state test
    std::int32_t timeOut = 300;  // seconds (ticks) a check may run, redirects included
    FetchLimits fetchLimits;
    AddressCache* addressCache = nullptr;  // null: the process-wide cache
};

// The default proxy every item that uses the server's proxy settings connects through (CP932).
struct DefaultProxy {
    std::string server;  // empty: no default proxy
    std::int32_t port = 0;
    std::string userName;
    std::string password;
};

// Schedules the checks of the items of an ItemList: a tick (one second by default) that looks
// at the front items of the list in turn, five slots that each run one FetchConnection, due and
// retry rules, the time-out, offline handling and redirects. After each tick it tells its
// EventSink about updates found (outside an all-check run) or about the end of an all-check run.
// Everything runs on the thread that owns the engine.
class CheckEngine final : public FetchOwner, public EngineSettingsTarget {
  public:
    static constexpr std::size_t kSlotCount = 5;

    explicit CheckEngine(ItemList& items, CheckEngineOptions options = {});
    // Stops the engine (running checks end Cancelled).
    ~CheckEngine();
    CheckEngine(const CheckEngine&) = delete;
    CheckEngine& operator=(const CheckEngine&) = delete;

    // The receiver of the engine's announcements, or null for none.
    void SetEventSink(EventSink* sink) { sink_ = sink; }

    // Starts picking items; with `all` a full run: every item with a check method becomes
    // Unchecked with error count 0. Starts the tick when it is not running.
    void Start(bool all);
    // Stops picking items and the tick; running checks end Cancelled.
    void Stop();
    // One tick. The timer calls it; tests may call it directly with the timer stopped.
    void Tick();

    bool IsChecking() const { return checking_; }
    bool IsAllChecking() const { return allCheck_; }
    bool IsTickRunning() const;
    // 0: nothing to announce; otherwise 1 + the highest level found updated since the last
    // announcement.
    std::int32_t PendingLevel() const { return pendingLevel_; }
    // The items found updated since the last call, in the order found (each once; items gone
    // from every list meanwhile are left out).
    [[nodiscard]] std::vector<TargetItemRef> TakeNewlyUpdated();

    std::int32_t TimeOut() const { return timeOut_; }
    const DefaultProxy& defaultProxy() const { return defaultProxy_; }
    // EngineSettingsTarget: the settings hand these over when the checker is built.
    void SetTimeOut(int seconds) override { timeOut_ = seconds; }
    void SetDefaultProxy(const std::string& server, int port, const std::string& userName,
                         const std::string& password) override;
    void SetCheckHttps(bool on) override { checkHttps_ = on; }
    bool CheckHttps() const { return checkHttps_; }

    ItemList& items() { return items_; }
    const CheckSlot& slot(std::size_t index) const { return slots_[index]; }
    const Clock& clock() const { return clock_; }

    // FetchOwner, for the slots' connections.
    void OnFinished(std::int32_t index, FetchOutcome outcome) override;
    void OnFetched(std::int32_t index, const std::string& headerText,
                   const std::string& body) override;
    void OnRedirected(std::int32_t index, const std::string& newUrl, bool permanent) override;

  private:
    // Whether the tick should start a check of `item` now.
    bool IsDue(const TargetItem& item) const;
    void StartItem(std::size_t index, const TargetItemRef& item);
    void Connect(std::size_t index);
    void Finish(std::size_t index, ItemStatus status, VerdictReason reason);
    bool Connected();

    ItemList& items_;
    Clock clock_;
    ConnectedTest connected_;
    ConnectedState connectedState_;  // when no test was given
    std::chrono::milliseconds tickInterval_;
    std::int32_t pendingLevel_ = 0;
    bool allCheck_ = false;
    bool checking_ = false;
    std::array<CheckSlot, kSlotCount> slots_;
    std::int32_t timeOut_;
    DefaultProxy defaultProxy_;
    bool checkHttps_ = false;
    // Not owning: an item removed from the list is not kept alive for an announcement.
    std::vector<std::weak_ptr<TargetItem>> newlyUpdated_;
    EventSink* sink_ = nullptr;
    std::unique_ptr<QTimer> timer_;
};

}  // namespace kavo::engine
