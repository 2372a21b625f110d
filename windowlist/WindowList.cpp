/*
 * Holds the shared list of browser windows and moves the active mark between them. The bars call
 * in to register, change title or state, switch and close; each change is made under the lock and
 * announced to the listed bars by posted messages. Messages carrying a rectangle are sent
 * synchronously instead, after the lock is released, because their receivers may call back into
 * the list and the mutex is not recursive. Switching therefore runs in three steps: change the
 * entries, send the rectangle, then lock again to post the selection.
 */
#include "windowlist/WindowList.h"

#include "platform/text/AnsiText.h"
#include "platform/text/MbcsString.h"
#include "windowlist/WindowPlacement.h"

namespace kavo::windowlist {
namespace {

std::string BlankPageTitle() {
    return text::WideToAnsi(u"空白ページ");
}

// Gives an empty string without a browser or when the property cannot be read; Register then falls
// back to the blank page title.
std::string LocationNameOf(browser::IWebBrowser2* browser) {
    com::Bstr name;
    if (browser == nullptr || browser->get_LocationName(&name) != com::S_OK) {
        return {};
    }
    return text::WideToAnsi(name.Value());
}

// The longest prefix of at most maxLength bytes that ends on a character boundary.

ScreenRect RectOfBrowser(browser::IWebBrowser2* browser) {
    const QWidget* window = TopLevelOf(browser);
    return window != nullptr ? RectOf(window) : ScreenRect{};
}

}  // namespace

WindowList& WindowList::Instance() {
    // Built on the first call; the language makes this initialization thread-safe.
    static WindowList list;
    return list;
}

int WindowList::IndexOf(WindowHandle bar) const {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].bar == bar) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Posting returns without waiting for the bars, which is what makes it usable under the lock: a
// bar that answered at once by calling Display would block on the same mutex.
void WindowList::PostToAll(std::uint32_t message, std::uintptr_t wParam) const {
    for (const Entry& entry : entries_) {
        PostBarMessage(entry.bar, message, wParam);
    }
}

bool WindowList::Register(WindowHandle bar, browser::IWebBrowser2* browser) {
    // Asked before the lock: the browser's property is no business of the list's lock.
    std::string title = LocationNameOf(browser);
    std::lock_guard guard(lock_);
    // A second registration changes nothing: the stored title and browser stay, and no count is
    // posted.
    if (const int at = IndexOf(bar); at >= 0) {
        return !entries_[static_cast<std::size_t>(at)].active;
    }
    Entry entry;
    entry.browser = com::ComPtr<browser::IWebBrowser2>(browser);
    entry.title = title.empty() ? BlankPageTitle() : std::move(title);
    // The first window listed starts as the active one. With an empty list, bar A becomes active
    // and gets false; bar B then joins inactive, gets true, and both are told the count is 2.
    entry.active = entries_.empty();
    entry.bar = bar;
    const bool others = !entries_.empty();
    entries_.push_back(std::move(entry));
    PostToAll(kSetCountMessage, entries_.size());
    return others;
}

void WindowList::Unregister(WindowHandle bar) {
    // Declared outside the locked block so that the browser reference is released after the lock,
    // as the release may run foreign code.
    com::ComPtr<browser::IWebBrowser2> released;
    WindowHandle newActive = 0;
    int newIndex = -1;
    ScreenRect rect;
    {
        std::lock_guard guard(lock_);
        const int at = IndexOf(bar);
        if (at < 0) {
            return;
        }
        auto it = entries_.begin() + at;
        const bool wasActive = it->active;
        if (wasActive) {
            // Read before the browser is moved out of the entry, since the successor is to appear
            // at this place.
            rect = RectOfBrowser(it->browser.Get());
        }
        released = std::move(it->browser);
        entries_.erase(it);
        PostToAll(kSetCountMessage, entries_.size());
        if (wasActive && !entries_.empty()) {
            // The last remaining window takes over. If the active one at index 0 of three goes,
            // the two left are renumbered 0 and 1, and index 1 becomes active.
            entries_.back().active = true;
            newActive = entries_.back().bar;
            newIndex = static_cast<int>(entries_.size()) - 1;
        }
    }
    if (newActive != 0) {
        // The message carries a pointer to a local rectangle, so it has to be sent and not posted:
        // the receiver must read it before this method returns.
        SendBarMessage(newActive, kShowAtMessage, 0, reinterpret_cast<std::intptr_t>(&rect));
        std::lock_guard guard(lock_);
        PostToAll(kSelectMessage, static_cast<std::uintptr_t>(newIndex));
    }
}

void WindowList::SetState(WindowHandle bar, PageState state) {
    std::lock_guard guard(lock_);
    const int at = IndexOf(bar);
    if (at < 0) {
        return;
    }
    entries_[static_cast<std::size_t>(at)].state = state;
    PostToAll(kRedrawMessage);
}

void WindowList::SetTitle(WindowHandle bar, std::string title) {
    std::lock_guard guard(lock_);
    const int at = IndexOf(bar);
    if (at < 0) {
        return;
    }
    Entry& entry = entries_[static_cast<std::size_t>(at)];
    entry.title = std::move(title);
    // Just a new entry advances; a title that arrives after loading has finished leaves the state
    // at loaded.
    if (entry.state == PageState::New) {
        entry.state = PageState::Loading;
    }
    PostToAll(kRedrawMessage);
}

DisplayInfo WindowList::Display(int index, std::size_t maxLength) const {
    std::lock_guard guard(lock_);
    if (index < 0 || static_cast<std::size_t>(index) >= entries_.size()) {
        return {};
    }
    const Entry& entry = entries_[static_cast<std::size_t>(index)];
    DisplayInfo info;
    info.title = text::CutAnsi(entry.title, maxLength);
    // Being active outranks the page state: an active window that is still loading shows the
    // active image. An inactive new one keeps None.
    if (entry.active) {
        info.image = ImageKind::Active;
    } else if (entry.state == PageState::Loading) {
        info.image = ImageKind::Loading;
    } else if (entry.state == PageState::Loaded) {
        info.image = ImageKind::Loaded;
    }
    return info;
}

bool WindowList::Activate(WindowHandle caller, int index, const ScreenRect& callerRect) {
    WindowHandle target = 0;
    ScreenRect rect = callerRect;
    {
        std::lock_guard guard(lock_);
        if (index < 0 || static_cast<std::size_t>(index) >= entries_.size()) {
            return true;
        }
        Entry& wanted = entries_[static_cast<std::size_t>(index)];
        if (wanted.bar == caller) {
            return false;
        }
        target = wanted.bar;
        // A listed caller hands its active mark to the wanted window, and its browser's frame
        // replaces callerRect. For an unlisted caller callerRect stays in use and no mark moves.
        if (const int own = IndexOf(caller); own >= 0) {
            Entry& mine = entries_[static_cast<std::size_t>(own)];
            mine.active = false;
            wanted.active = true;
            rect = RectOfBrowser(mine.browser.Get());
        }
    }
    SendBarMessage(target, kShowAtMessage, 0, reinterpret_cast<std::intptr_t>(&rect));
    std::lock_guard guard(lock_);
    PostToAll(kSelectMessage, static_cast<std::uintptr_t>(index));
    return true;
}

void WindowList::TakeFront(WindowHandle bar) {
    // This reference keeps the former front window's browser alive after the lock is released, for
    // the hiding below.
    com::ComPtr<browser::IWebBrowser2> previous;
    ScreenRect rect;
    int own = -1;
    {
        std::lock_guard guard(lock_);
        own = IndexOf(bar);
        // Outside list mode each window keeps its own place, so there is nothing to take over.
        if (!listMode_ || own < 0 || entries_[static_cast<std::size_t>(own)].active) {
            return;
        }
        for (Entry& entry : entries_) {
            if (entry.active) {
                entry.active = false;
                previous = entry.browser;
            }
        }
        entries_[static_cast<std::size_t>(own)].active = true;
        rect = RectOfBrowser(previous.Get());
    }
    // Shown first, so that the user never looks at an empty place; a list with no window in
    // front leaves the new one where the browser put it.
    SendBarMessage(bar, kShowAtMessage, 0,
                   previous ? reinterpret_cast<std::intptr_t>(&rect) : std::intptr_t{0});
    HideWindow(TopLevelOf(previous.Get()));
    std::lock_guard guard(lock_);
    PostToAll(kSelectMessage, static_cast<std::uintptr_t>(own));
}

bool WindowList::IsListed(WindowHandle bar) const {
    std::lock_guard guard(lock_);
    return IndexOf(bar) >= 0;
}

void WindowList::Close(int index) {
    std::lock_guard guard(lock_);
    if (index >= 0 && static_cast<std::size_t>(index) < entries_.size()) {
        // The entry stays listed for now; it leaves the list when its bar calls Unregister.
        PostBarMessage(entries_[static_cast<std::size_t>(index)].bar, kQuitMessage);
    }
}

void WindowList::CloseAll() {
    std::lock_guard guard(lock_);
    PostToAll(kQuitMessage);
}

void WindowList::EndListMode(WindowHandle caller) {
    std::vector<WindowHandle> others;
    std::vector<Entry> removed;
    ScreenRect rect;
    {
        std::lock_guard guard(lock_);
        if (!listMode_) {
            return;
        }
        const int own = IndexOf(caller);
        if (own < 0) {
            return;
        }
        // Nothing in this class sets the mode back to true, so a later call returns at the check
        // above.
        listMode_ = false;
        rect = RectOfBrowser(entries_[static_cast<std::size_t>(own)].browser.Get());
        // The handles are copied before the list is emptied, because they are needed for the
        // messages below. With A, B and C listed and B calling, A and C are collected in that
        // order.
        for (const Entry& entry : entries_) {
            if (entry.bar != caller) {
                others.push_back(entry.bar);
            }
        }
        removed.swap(entries_);
        PostToAll(kSetCountMessage, 0);  // no bar is left to tell
    }
    // The browser references are released outside the lock and before the bars are told. A bar
    // that then calls Unregister is no longer found, and that call returns at once.
    removed.clear();
    for (WindowHandle bar : others) {
        SendBarMessage(bar, kRestoreHideBarMessage, 0, reinterpret_cast<std::intptr_t>(&rect));
    }
}

void WindowList::BringActiveToFront() {
    com::ComPtr<browser::IWebBrowser2> active;
    {
        std::lock_guard guard(lock_);
        for (const Entry& entry : entries_) {
            if (entry.active) {
                // The reference is copied so that the window can be raised after the lock is
                // released.
                active = entry.browser;
            }
        }
    }
    MakeForeground(TopLevelOf(active.Get()));
}

int WindowList::Count() const {
    std::lock_guard guard(lock_);
    return static_cast<int>(entries_.size());
}

bool WindowList::ListMode() const {
    std::lock_guard guard(lock_);
    return listMode_;
}

WindowHandle WindowList::ActiveBar() const {
    std::lock_guard guard(lock_);
    for (const Entry& entry : entries_) {
        if (entry.active) {
            return entry.bar;
        }
    }
    return 0;
}

}  // namespace kavo::windowlist
