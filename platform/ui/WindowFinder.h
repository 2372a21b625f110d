#pragma once

// Windows that other processes look for by class name. A process announces a window of a class
// on the session bus with a handler for its messages; any process can list the windows of a
// class and send them messages, synchronously (the call returns the handler's result after the
// handler has returned) or posted (queued; the call returns at once). Message numbers are the
// classic window-message numbers.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavo::ui {

inline constexpr std::uint32_t WM_CLOSE = 0x0010;
inline constexpr std::uint32_t WM_QUERYENDSESSION = 0x0011;
inline constexpr std::uint32_t WM_ENDSESSION = 0x0016;
inline constexpr std::uint32_t WM_USER = 0x0400;
inline constexpr std::uint32_t WM_APP = 0x8000;

// Where a window can be reached: its bus name (unique among the windows on the bus).
struct WindowHandle {
    std::string busName;
    friend bool operator==(const WindowHandle&, const WindowHandle&) = default;
};

using WindowMessageHandler =
    std::function<std::intptr_t(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam)>;

// A window announced by this process for as long as the object lives. The handler runs on the
// thread that created the object (which must run an event loop), for sent and posted messages
// alike. Class names are letters, digits and "_" (other characters are refused: IsAnnounced()
// stays false).
class AnnouncedWindow {
  public:
    AnnouncedWindow(std::string className, WindowMessageHandler handler);
    ~AnnouncedWindow();
    AnnouncedWindow(const AnnouncedWindow&) = delete;
    AnnouncedWindow& operator=(const AnnouncedWindow&) = delete;

    // False when there is no session bus or the name could not be claimed.
    bool IsAnnounced() const;
    const std::string& ClassName() const;
    WindowHandle Handle() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// Every announced window of the class, in this and other processes (empty without a bus).
std::vector<WindowHandle> FindWindows(std::string_view className);
// The first of them, if any.
std::optional<WindowHandle> FindWindow(std::string_view className);

// Sends a message and waits for the handler's result; nullopt when the window is gone, its
// process does not answer within timeoutMs, or there is no bus. A window of this process is
// called directly. The default waits as long as the window's process lives.
inline constexpr int kSendWaitForever = 0x7FFFFFFF;
std::optional<std::intptr_t> SendMessage(const WindowHandle& window, std::uint32_t msg,
                                         std::uintptr_t wParam, std::intptr_t lParam,
                                         int timeoutMs = kSendWaitForever);
// The process that announced the window, as the session bus knows its owner (not as the window's
// name claims it); nullopt when the window is gone or there is no bus.
std::optional<std::int64_t> WindowProcessId(const WindowHandle& window);

// Queues the message for the window's thread; false when it could not be handed to the bus.
bool PostMessage(const WindowHandle& window, std::uint32_t msg, std::uintptr_t wParam,
                 std::intptr_t lParam);

}  // namespace kavo::ui
