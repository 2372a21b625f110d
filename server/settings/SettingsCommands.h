/*
 * Names the numbers that tell the menu's commands apart, as compile-time constants that can also
 * serve as case labels.
 */
#pragma once

namespace kavo::settings {

// The command IDs of the settings window's menu (resource 202).
namespace command {
// The values start at 32768, beyond a signed 16-bit number, where this one would become -32768.
// They also have gaps, such as 32771 and 32772, so they cannot be used as consecutive indexes.
inline constexpr int NewItem = 32768;
inline constexpr int Exit = 32769;
inline constexpr int AddFromFavorites = 32770;
inline constexpr int SelectAll = 32773;
inline constexpr int InvertSelection = 32774;
inline constexpr int DeleteSelected = 32775;
inline constexpr int OpenPage = 32776;
inline constexpr int OpenTarget = 32777;
inline constexpr int EditItem = 32778;
inline constexpr int HeaderAndSource = 32779;
inline constexpr int CheckNow = 32781;
inline constexpr int GlobalSettings = 32794;
inline constexpr int ClearInfo = 32795;
inline constexpr int ReloadSettings = 32797;
inline constexpr int DoubleClickOpens = 32798;
inline constexpr int SaveSettings = 32799;
inline constexpr int FetchInfo = 32800;
}  // namespace command

}  // namespace kavo::settings
