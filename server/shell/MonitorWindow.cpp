/*
 * Receives the end-of-session message through an announced window and runs the save handler for
 * it, synchronously, inside HandleMessage.
 */
#include "server/shell/MonitorWindow.h"

#include "platform/ui/WindowFinder.h"

namespace kavo::shell {

MonitorWindow::MonitorWindow(std::function<void()> onEndSession)
    : onEndSession_(std::move(onEndSession)) {
    // Created after onEndSession_ is set, since messages use it; declared after it as well, so the
    // window is destroyed first.
    window_ = std::make_unique<ui::AnnouncedWindow>(
        kClassName, [this](std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) {
            return HandleMessage(msg, wParam, lParam);
        });
}

MonitorWindow::~MonitorWindow() = default;

bool MonitorWindow::IsAnnounced() const {
    return window_ && window_->IsAnnounced();
}

std::intptr_t MonitorWindow::HandleMessage(std::uint32_t msg, std::uintptr_t wParam,
                                           std::intptr_t /*lParam*/) {
    // A zero wParam means the session is not ending after all, so nothing is saved.
    if (msg == ui::WM_ENDSESSION && wParam != 0 && onEndSession_) {
        onEndSession_();
    }
    return 0;
}

}  // namespace kavo::shell
