#pragma once

// The browser windows of this process that show the window list bar, in registration order, and
// the list mode (only the active window on screen). Shared by every bar of the process; one lock
// guards the entries and the mode. Other bars hear of changes through posted bar messages; the two
// rectangle messages are sent after the lock is released, since their receivers call back in.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/browser/WebBrowserInterfaces.h"
#include "platform/com/ComPtr.h"
#include "windowlist/BarMessages.h"

namespace kavo::windowlist {

enum class PageState { New = 0, Loading = 1, Loaded = 2 };
enum class ImageKind { None = -1, Loading = 0, Loaded = 1, Active = 2 };

struct DisplayInfo {
    std::string title;  // CP932
    ImageKind image = ImageKind::None;
};

class WindowList {
  public:
    // The list of the process, which every bar shares.
    static WindowList& Instance();
    // A list of its own, starting empty in list mode (for a test of the list alone).
    WindowList() = default;
    WindowList(const WindowList&) = delete;
    WindowList& operator=(const WindowList&) = delete;

    // Adds the bar's window at the end; true when other windows were listed before (the new one
    // is to be hidden in list mode). For a bar already listed: whether it is not the active one.
    bool Register(WindowHandle bar, browser::IWebBrowser2* browser);
    void Unregister(WindowHandle bar);
    void SetState(WindowHandle bar, PageState state);
    // A new state becomes loading.
    void SetTitle(WindowHandle bar, std::string title);
    // The title cut to maxLength bytes (never inside a double-byte character).
    DisplayInfo Display(int index, std::size_t maxLength) const;
    // Puts the window at `index` where the caller's window is (`callerRect`, the caller's frame
    // on screen) and makes it active; false when it is the caller's own, true otherwise (also for
    // an index out of range, with no effect). An unlisted caller (a pop-up window) moves the
    // target to its own place but leaves the active window as it is.
    bool Activate(WindowHandle caller, int index, const ScreenRect& callerRect);
    // A window just listed in list mode comes to the front where the active window is, and
    // becomes active; the one that was in front is hidden. Nothing happens for the active
    // window itself or a bar that is not listed.
    void TakeFront(WindowHandle bar);
    bool IsListed(WindowHandle bar) const;
    void Close(int index);
    void CloseAll();
    // Ends list mode for the rest of the process: every other window comes back at the caller's
    // place and closes its bar; the list is emptied.
    void EndListMode(WindowHandle caller);
    void BringActiveToFront();

    int Count() const;
    bool ListMode() const;
    // The bar of the active window; 0 when none is active.
    WindowHandle ActiveBar() const;

  private:
    struct Entry {
        com::ComPtr<browser::IWebBrowser2> browser;
        std::string title;
        bool active = false;
        PageState state = PageState::New;
        WindowHandle bar = 0;
    };

    int IndexOf(WindowHandle bar) const;  // -1 when not listed; lock held
    void PostToAll(std::uint32_t message, std::uintptr_t wParam = 0) const;  // lock held

    mutable std::mutex lock_;
    std::vector<Entry> entries_;
    bool listMode_ = true;
};

}  // namespace kavo::windowlist
