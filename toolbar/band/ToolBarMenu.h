#pragma once

// The menus of a toolbar window (menu resource 207) and the dispatch of their commands by
// number. Units add their commands, the state of their items and their part of "save" here
// (ToolBarUnit.h); the toolbar's WM_COMMAND arrives at Dispatch.

#include <QMenu>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "toolbar/band/ToolBarParts.h"

class QMenu;
class QPoint;
class QWidget;

namespace kavo::tovel {

class ToolBarMenu {
  public:
    using Command = std::function<void()>;
    // Answers whether `command` was one of its numbers (for ranges such as the filters' 500 up).
    using CommandRange = std::function<bool(std::uint32_t command)>;
    // Sets the state of the items of a submenu of resource 207 before it shows.
    using Preparer = std::function<void(QMenu& menu)>;

    ToolBarMenu(QWidget& owner, MenuLoader loader);

    void AddCommand(std::uint32_t number, Command command);
    void AddCommands(CommandRange range);
    void AddPreparer(int submenu, Preparer preparer);
    // Steps of "save" after the toolbar's own keys (the filters' Apply flags, ...).
    void AddSaveStep(Command step);

    // Runs the command of `number`; false when no unit has it.
    bool Dispatch(std::uint32_t number);
    void RunSaveSteps() const;

    // Submenu `index` of resource 207 with its items' states set; null when there is none.
    std::unique_ptr<QMenu> Prepare(int index);
    // Shows it at `at` (global), not blocking; the chosen command arrives as WM_COMMAND posted
    // to the toolbar window. The menu is destroyed when it closes.
    QMenu* Show(int index, const QPoint& at);
    // The menu shown last, while it is open.
    QMenu* OpenMenu() const { return open_.data(); }

  private:
    QWidget& owner_;
    MenuLoader loader_;
    std::map<std::uint32_t, Command> commands_;
    std::vector<CommandRange> ranges_;
    std::map<int, std::vector<Preparer>> preparers_;
    std::vector<Command> saveSteps_;
    QPointer<QMenu> open_;
};

}  // namespace kavo::tovel
