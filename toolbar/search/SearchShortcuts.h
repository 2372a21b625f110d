#pragma once

// The browser window's keyboard shortcuts that lead to the search: the quick-search hot key (a
// double press of the shortcut key, or Ctrl with it), Ctrl+1 to the combo box, and Ctrl with
// G, Q, T, U for the search bar's buttons. Fed with the key reports of the content window.

#include <cstdint>

namespace kavo::search {

// `[Shortcut] Double` and `[Shortcut] Keycode` of "Tovel.ini".
struct ShortcutSettings {
    bool doublePress = true;
    std::uint32_t key = 16;  // Shift
};

enum class ShortcutAction {
    None,
    QuickSearch,
    FocusCombo,
    FindNext,      // the command of button 2000
    FindPrevious,  // button 2001
    NextWord,
    ToggleHighlight,  // button 2002
    ParentAddress,    // button 2003
};

// Two presses of the hot key closer than this open the quick-search dialog.
inline constexpr std::uint32_t kDoublePressMs = 250;
// Ctrl+T is taken at most once in this time, across all windows of the process.
inline constexpr std::uint32_t kHighlightRepeatMs = 500;

class SearchShortcuts {
  public:
    explicit SearchShortcuts(ShortcutSettings settings) : settings_(settings) {}

    // A key released in the page (`now`: the tick count in milliseconds).
    ShortcutAction KeyUp(std::uint32_t key, bool ctrl, std::uint32_t now);
    // A key pressed in the page.
    ShortcutAction KeyDown(std::uint32_t key, bool ctrl, bool shift, std::uint32_t now);

    const ShortcutSettings& Settings() const { return settings_; }

  private:
    ShortcutSettings settings_;
    std::uint32_t lastKeyUp_ = 0;
};

}  // namespace kavo::search
