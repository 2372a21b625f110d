#pragma once

// The state shared by all toolbars of one browser process, behind one accessor. The browser
// windows of a process may run on several threads; every member is safe to use from any of them.
// (The current search words are the search bar's: ProcessSearchWords(); the HTML filter list is
// the page tools': ProcessFilters(); the hooked content windows: ContentWindowHook.h.)

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/RegisteredMessage.h"

namespace kavo::tovel {

// The registered message other programs post to a toolbar window to let the next new window
// through; wParam is their tick count.
inline constexpr char kTemporaryOffMessageName[] = "TOVEL_POPUPKILLER_TEMPORARY_OFF";

// Addresses allowed to open windows until the process ends (compared exactly).
class TemporaryAllowList {
  public:
    void Add(const std::string& url);
    bool Contains(const std::string& url) const;

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> urls_;
};

class TovelProcessState {
  public:
    // Scripts running now (RunningScript keeps the count right).
    int RunningScripts() const { return runningScripts_.load(); }
    // Dialog suppression: set by the toolbar created last and by every toggle in any window.
    std::atomic<bool> dialogSuppression{true};
    TemporaryAllowList temporaryAllow;
    // The number of "TOVEL_POPUPKILLER_TEMPORARY_OFF".
    const std::uint32_t temporaryOffMessage = ui::RegisterWindowMessage(kTemporaryOffMessageName);

  private:
    friend class RunningScript;
    std::atomic<int> runningScripts_{0};
};

TovelProcessState& TovelProcess();

// Counts one running script for as long as it lives, whichever way the run ends.
class RunningScript {
  public:
    RunningScript() { TovelProcess().runningScripts_.fetch_add(1); }
    ~RunningScript() { TovelProcess().runningScripts_.fetch_sub(1); }
    RunningScript(const RunningScript&) = delete;
    RunningScript& operator=(const RunningScript&) = delete;
};

}  // namespace kavo::tovel
