#include "toolbar/search/SearchShortcuts.h"

#include <atomic>

namespace kavo::search {
namespace {

// The time of the last Ctrl+T taken, shared by every window of the process; all run on the GUI
// thread, the atomic keeps it sound anyway. Empty until the first one.
std::atomic<std::int64_t> g_lastHighlight{-1};

bool HighlightAllowed(std::uint32_t now) {
    const std::int64_t last = g_lastHighlight.load();
    if (last >= 0 && now - static_cast<std::uint32_t>(last) <= kHighlightRepeatMs) {
        return false;
    }
    g_lastHighlight = now;
    return true;
}

}  // namespace

ShortcutAction SearchShortcuts::KeyUp(std::uint32_t key, bool ctrl, std::uint32_t now) {
    if (!settings_.doublePress) {
        return ShortcutAction::None;
    }
    if (key != settings_.key || ctrl) {
        lastKeyUp_ = 0;
        return ShortcutAction::None;
    }
    if (lastKeyUp_ != 0 && now - lastKeyUp_ < kDoublePressMs) {
        return ShortcutAction::QuickSearch;
    }
    lastKeyUp_ = now;
    return ShortcutAction::None;
}

ShortcutAction SearchShortcuts::KeyDown(std::uint32_t key, bool ctrl, bool shift,
                                        std::uint32_t now) {
    if (!ctrl) {
        return ShortcutAction::None;
    }
    if (key == settings_.key && !settings_.doublePress) {
        return ShortcutAction::QuickSearch;
    }
    switch (key) {
        case '1':
            return ShortcutAction::FocusCombo;
        case 'G':
            return shift ? ShortcutAction::FindPrevious : ShortcutAction::FindNext;
        case 'Q':
            return ShortcutAction::NextWord;
        case 'T':
            return HighlightAllowed(now) ? ShortcutAction::ToggleHighlight : ShortcutAction::None;
        case 'U':
            return ShortcutAction::ParentAddress;
        default:
            return ShortcutAction::None;
    }
}

}  // namespace kavo::search
