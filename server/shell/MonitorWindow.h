#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace kavo::ui {
class AnnouncedWindow;
}

namespace kavo::shell {

// The server's hidden monitor window, "KavoMonitorWnd": announced on the session bus so that
// another process (the installer, `oskelctl end-session`, the desktop's end of session) finds it
// by its class name. The end-of-session message with a non-zero wParam runs the save handler
// before the sender's call returns, so the data is on disk when the sender goes on; the process
// keeps running. Every other message is ignored (answered 0).
class MonitorWindow {
  public:
    static constexpr const char* kClassName = "KavoMonitorWnd";

    explicit MonitorWindow(std::function<void()> onEndSession);
    ~MonitorWindow();
    MonitorWindow(const MonitorWindow&) = delete;
    MonitorWindow& operator=(const MonitorWindow&) = delete;

    // False when the window could not be announced (no session bus).
    bool IsAnnounced() const;

    // The window's message handling, also for callers in this process.
    std::intptr_t HandleMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam);

  private:
    std::function<void()> onEndSession_;
    std::unique_ptr<ui::AnnouncedWindow> window_;
};

}  // namespace kavo::shell
