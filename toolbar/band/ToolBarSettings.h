#pragma once

// The toolbar's settings in "Tovel.ini" of the user's folder, read once when a toolbar is
// created. Each toolbar keeps its own copy; a boolean is on only when the stored number is
// exactly 1, and a key that is missing or not a number at all (junk, an empty value) gives its
// default. Some keys are written at once when their command runs (Write*), the others only by
// "save" (SaveToolBarSettings); every write changes single keys, so the sections and keys other
// programs and scripts keep in the file stay as they are.
//
// A unit reads them through CKavoToolBar::Settings(); a command that changes a value for this
// toolbar only changes that copy.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

namespace kavo::tovel {

// The sort orders of the combo box are 0 to 6.
inline constexpr int kComboSortOrders = 7;
// The longest gesture-action name that is read, in bytes.
inline constexpr std::size_t kGestureActionMaxBytes = 49;

enum class GestureDirection { Up = 0, Down = 1, Left = 2, Right = 3 };

struct ToolBarSettings {
    // [General]
    bool autoReload = true;
    bool referer = true;
    bool killDialog = true;
    bool denyAds = true;
    // [Mouse]
    bool gestures = false;
    int gestureSensitivity = 100;
    // "Back", "Forward", ... or "NoWork", by GestureDirection.
    std::array<std::string, 4> gestureActions{"NoWork", "NoWork", "NoWork", "NoWork"};
    // [ComboBox]
    bool comboUpdatedOnly = false;
    int comboSort = 0;
    // [Shortcut]
    bool shortcutDouble = true;
    std::uint32_t shortcutKeycode = 16;
    // [Oskel] Use: the checker's scheduled checking runs unless it is 0.
    bool useChecker = true;

    static ToolBarSettings Read(const std::filesystem::path& file);
};

// "save": [General] AutoReload, Referer, KillDialog, [Mouse] Use, [ComboBox] Filter, Sort,
// [General] DenyAds, in this order. False when a key could not be written.
[[nodiscard]] bool SaveToolBarSettings(const std::filesystem::path& file,
                                       const ToolBarSettings& settings);

// The keys written at once by their commands.
[[nodiscard]] bool WriteReferer(const std::filesystem::path& file, bool on);
[[nodiscard]] bool WriteKillDialog(const std::filesystem::path& file, bool on);
[[nodiscard]] bool WriteDenyAds(const std::filesystem::path& file, bool on);
[[nodiscard]] bool WriteUseChecker(const std::filesystem::path& file, bool on);

}  // namespace kavo::tovel
