// The page's shortcuts to the search: the double press of the hot key and its time limit, the
// hot key with Ctrl when double press is off, and the Ctrl keys of the search bar.
#include <gtest/gtest.h>

#include "toolbar/search/SearchShortcuts.h"

namespace kavo::search {
namespace {

constexpr std::uint32_t kShift = 16;
constexpr std::uint32_t kCtrl = 17;

TEST(SearchShortcutsTest, TwoQuickReleasesOfTheHotKeyOpenTheQuickSearch) {
    const struct {
        const char* name;
        std::uint32_t secondKey;
        bool ctrl;
        std::uint32_t after;
        ShortcutAction second;
    } cases[] = {
        {"200 ms apart", kShift, false, 200, ShortcutAction::QuickSearch},
        {"300 ms apart", kShift, false, 300, ShortcutAction::None},
        {"exactly 250 ms", kShift, false, 250, ShortcutAction::None},
        {"with Ctrl held", kShift, true, 100, ShortcutAction::None},
        {"another key", 'A', false, 100, ShortcutAction::None},
    };
    for (const auto& c : cases) {
        SearchShortcuts shortcuts({true, kShift});
        EXPECT_EQ(shortcuts.KeyUp(kShift, false, 10000), ShortcutAction::None) << c.name;
        EXPECT_EQ(shortcuts.KeyUp(c.secondKey, c.ctrl, 10000 + c.after), c.second) << c.name;
    }
    // Another key between the two presses starts the count again.
    SearchShortcuts shortcuts({true, kShift});
    EXPECT_EQ(shortcuts.KeyUp(kShift, false, 20000), ShortcutAction::None);
    EXPECT_EQ(shortcuts.KeyUp('A', false, 20050), ShortcutAction::None);
    EXPECT_EQ(shortcuts.KeyUp(kShift, false, 20100), ShortcutAction::None);
    EXPECT_EQ(shortcuts.KeyUp(kShift, false, 20200), ShortcutAction::QuickSearch);
    // Key-downs never open it with double press on, nor without Ctrl.
    EXPECT_EQ(shortcuts.KeyDown(kShift, true, false, 20300), ShortcutAction::None);
}

TEST(SearchShortcutsTest, CtrlKeysReachTheSearchBar) {
    SearchShortcuts single({false, 'K'});
    EXPECT_EQ(single.KeyUp('K', false, 100), ShortcutAction::None);
    EXPECT_EQ(single.KeyUp('K', false, 150), ShortcutAction::None);
    EXPECT_EQ(single.KeyDown('K', true, false, 200), ShortcutAction::QuickSearch);
    EXPECT_EQ(single.KeyDown('K', false, false, 200), ShortcutAction::None);

    const struct {
        std::uint32_t key;
        bool shift;
        ShortcutAction action;
    } cases[] = {
        {'1', false, ShortcutAction::FocusCombo},    {'G', false, ShortcutAction::FindNext},
        {'G', true, ShortcutAction::FindPrevious},   {'Q', false, ShortcutAction::NextWord},
        {'U', false, ShortcutAction::ParentAddress}, {'X', false, ShortcutAction::None},
        {kCtrl, false, ShortcutAction::None},
    };
    SearchShortcuts shortcuts({true, kShift});
    for (const auto& c : cases) {
        EXPECT_EQ(shortcuts.KeyDown(c.key, true, c.shift, 1000), c.action) << c.key;
        EXPECT_EQ(shortcuts.KeyDown(c.key, false, c.shift, 1000), ShortcutAction::None) << c.key;
    }

    // Ctrl+T at most once in 500 ms, whichever window it comes from.
    SearchShortcuts other({true, kShift});
    EXPECT_EQ(shortcuts.KeyDown('T', true, false, 50000), ShortcutAction::ToggleHighlight);
    EXPECT_EQ(other.KeyDown('T', true, false, 50400), ShortcutAction::None);
    EXPECT_EQ(shortcuts.KeyDown('T', true, false, 50600), ShortcutAction::ToggleHighlight);
}

}  // namespace
}  // namespace kavo::search
