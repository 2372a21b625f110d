#include "installer/RunningPrograms.h"

#include <signal.h>
#include <unistd.h>

#include "platform/ui/WindowFinder.h"

namespace kavo::installer {

namespace {

constexpr const char* kBrowserFrame = "IEFrame";
constexpr const char* kMonitorWindow = "KavoMonitorWnd";

}  // namespace

bool AnyProgramRunning() {
    return !ui::FindWindows(kBrowserFrame).empty() || !ui::FindWindows(kMonitorWindow).empty();
}

void CloseRunningPrograms() {
    for (const ui::WindowHandle& frame : ui::FindWindows(kBrowserFrame)) {
        ui::PostMessage(frame, ui::WM_CLOSE, 0, 0);
    }
    for (const ui::WindowHandle& monitor : ui::FindWindows(kMonitorWindow)) {
        // The process is taken from the bus before the message, while the window surely lives.
        const std::optional<std::int64_t> pid = ui::WindowProcessId(monitor);
        // Synchronous: the settings and the data are on disk when it returns.
        ui::SendMessage(monitor, ui::WM_ENDSESSION, 1, 0);
        if (pid && *pid > 1 && *pid != ::getpid()) {
            ::kill(static_cast<pid_t>(*pid), SIGKILL);
        }
    }
}

}  // namespace kavo::installer
