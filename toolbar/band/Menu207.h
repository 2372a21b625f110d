#pragma once

// Menu resource 207 of the library: submenu 0 is the main menu under the status button, 1 the
// page menu, 2 the menu of the search bar's pop-up counter. Every command item's action carries
// its command number as data(); a submenu's action carries none.

#include <QMenu>
#include <cstdint>
#include <memory>

class QWidget;

namespace kavo::tovel {

inline constexpr int kMainMenu = 0;
inline constexpr int kPageMenu = 1;
inline constexpr int kPopupCounterMenu = 2;

// Submenu positions of the main menu.
inline constexpr int kSecuritySubmenu = 6;
inline constexpr int kLanguageSubmenu = 7;
inline constexpr int kFilterSubmenu = 9;
inline constexpr int kComboSubmenu = 10;

// Command numbers of the main menu, the page menu and the pop-up counter's menu.
namespace command {
inline constexpr std::uint32_t kCheckAll = 32770;
inline constexpr std::uint32_t kScripts = 32771;
inline constexpr std::uint32_t kActiveX = 32772;
inline constexpr std::uint32_t kJava = 32773;
inline constexpr std::uint32_t kCookies = 32774;
inline constexpr std::uint32_t kItemSettings = 32777;
inline constexpr std::uint32_t kAllOn = 32778;
inline constexpr std::uint32_t kAllOff = 32779;
inline constexpr std::uint32_t kSessionCookies = 32781;
inline constexpr std::uint32_t kReloadAfterChange = 32784;
inline constexpr std::uint32_t kSave = 32787;
inline constexpr std::uint32_t kGestures = 32790;
inline constexpr std::uint32_t kPopupSuppression = 32791;
inline constexpr std::uint32_t kUseChecker = 32792;
inline constexpr std::uint32_t kNoFilters = 32793;
inline constexpr std::uint32_t kAllowUrl = 32794;
inline constexpr std::uint32_t kAddPageAsItem = 32796;
inline constexpr std::uint32_t kStatusPage = 32797;
inline constexpr std::uint32_t kNewItem = 32798;
inline constexpr std::uint32_t kComboAllItems = 32799;
inline constexpr std::uint32_t kComboUpdatedOnly = 32800;
inline constexpr std::uint32_t kSortOpenedOldest = 32801;
inline constexpr std::uint32_t kSortOpenedNewest = 32802;
inline constexpr std::uint32_t kSortNone = 32803;
inline constexpr std::uint32_t kSortUpdatedOldest = 32804;
inline constexpr std::uint32_t kSortUpdatedNewest = 32805;
inline constexpr std::uint32_t kSortCheckedOldest = 32806;
inline constexpr std::uint32_t kSortCheckedNewest = 32807;
inline constexpr std::uint32_t kLinkList = 32808;
inline constexpr std::uint32_t kReferer = 32809;
inline constexpr std::uint32_t kSelectionHtml = 32810;
inline constexpr std::uint32_t kJapanese = 32815;
inline constexpr std::uint32_t kEnglish = 32816;
inline constexpr std::uint32_t kOpenSelection = 32817;
inline constexpr std::uint32_t kWindowListBar = 32822;
inline constexpr std::uint32_t kKillDialog = 32824;
inline constexpr std::uint32_t kTemporaryAllow = 32826;
inline constexpr std::uint32_t kAddressBarSearch = 32829;
}  // namespace command

std::unique_ptr<QMenu> LoadMenu207(int index, QWidget* parent);

// The action of `command` in `menu` or any of its submenus; null when there is none.
QAction* FindCommand(const QMenu& menu, std::uint32_t command);
// The submenu at `position` of `menu`; null when that item is no submenu.
QMenu* SubmenuAt(const QMenu& menu, int position);
// The command number an action carries; 0 for separators and submenus.
std::uint32_t CommandOf(const QAction* action);

}  // namespace kavo::tovel
