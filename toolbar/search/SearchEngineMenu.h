#pragma once

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "toolbar/search/SearchEngine.h"

class QMenu;

namespace kavo::search {

// The search bar numbers its engine menu from 3000; 8000 and up are its other menu commands, so
// entries past that end are left out of the menu.
inline constexpr int kEngineMenuFirstCommand = 3000;
inline constexpr int kEngineMenuCommandEnd = 8000;

struct EngineMenu;

// One item of an engine menu, independent of any window system.
struct EngineMenuItem {
    enum class Kind { Text, Separator, Submenu };

    Kind kind = Kind::Text;
    // The command number of a text item or separator; 0 for a submenu.
    int command = 0;
    // The engine name of a text item, the group caption of a submenu (CP932).
    std::string text;
    // The item starts a new menu column (a break without a separator line).
    bool newColumn = false;
    std::shared_ptr<EngineMenu> submenu;
};

struct EngineMenu {
    std::vector<EngineMenuItem> items;
};

// Fills `menu` from `group`: text items and separators take the running `command` number and
// are appended to `entries`, so that command = first number + index in `entries`; submenu
// entries take the group's next unused child group (none left: the entry is skipped). Text items
// and separators whose number would reach `commandEnd` are left out.
void BuildEngineMenu(const SearchEngineTree& group, int& command,
                     std::vector<SearchEngineRef>& entries, EngineMenu& menu,
                     int commandEnd = std::numeric_limits<int>::max());

// The Qt form of `model`: text items become actions whose data() is the command number (a
// column break is kept in the action's "newColumn" property, as QMenu lays out columns by
// itself), separators separators, submenus child menus of `menu`. Returns the submenus created,
// outermost first.
std::vector<QMenu*> FillQMenu(QMenu& menu, const EngineMenu& model);

// BuildEngineMenu and FillQMenu in one: what the search bar does when its engine menu opens.
std::vector<QMenu*> FillEngineMenu(QMenu& menu, const SearchEngineTree& group, int& command,
                                   std::vector<SearchEngineRef>& entries,
                                   int commandEnd = kEngineMenuCommandEnd);

}  // namespace kavo::search
