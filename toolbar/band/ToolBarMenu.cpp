/*
 * Keeps what the units registered and plays it back: preparers when a submenu is built, commands
 * when a number arrives, save steps on request. A chosen action does not run its command directly:
 * Show posts its number to the toolbar window as WM_COMMAND, and the number comes back through
 * Dispatch.
 */
#include "toolbar/band/ToolBarMenu.h"

#include <QAction>
#include <QMenu>

#include "toolbar/band/KavoToolBar.h"
#include "toolbar/band/Menu207.h"
#include "toolbar/band/ToolBarMessages.h"

namespace kavo::tovel {

ToolBarMenu::ToolBarMenu(QWidget& owner, MenuLoader loader)
    : owner_(owner), loader_(loader ? std::move(loader) : MenuLoader(&LoadMenu207)) {}

// A second command for the same number replaces the first, whereas ranges, preparers and save
// steps add up and run in the order they were added.
void ToolBarMenu::AddCommand(std::uint32_t number, Command command) {
    commands_[number] = std::move(command);
}

void ToolBarMenu::AddCommands(CommandRange range) {
    ranges_.push_back(std::move(range));
}

void ToolBarMenu::AddPreparer(int submenu, Preparer preparer) {
    preparers_[submenu].push_back(std::move(preparer));
}

void ToolBarMenu::AddSaveStep(Command step) {
    saveSteps_.push_back(std::move(step));
}

// An exact number wins over the ranges, which are asked in the order added until one answers true;
// that range must have done the work itself.
bool ToolBarMenu::Dispatch(std::uint32_t number) {
    if (const auto found = commands_.find(number); found != commands_.end()) {
        found->second();
        return true;
    }
    for (const CommandRange& range : ranges_) {
        if (range(number)) {
            return true;
        }
    }
    return false;
}

void ToolBarMenu::RunSaveSteps() const {
    for (const Command& step : saveSteps_) {
        step();
    }
}

std::unique_ptr<QMenu> ToolBarMenu::Prepare(int index) {
    std::unique_ptr<QMenu> menu = loader_(index, &owner_);
    if (!menu) {
        return nullptr;
    }
    if (const auto found = preparers_.find(index); found != preparers_.end()) {
        for (const Preparer& prepare : found->second) {
            prepare(*menu);
        }
    }
    return menu;
}

QMenu* ToolBarMenu::Show(int index, const QPoint& at) {
    std::unique_ptr<QMenu> prepared = Prepare(index);
    if (!prepared) {
        return nullptr;
    }
    // Ownership leaves the unique_ptr here; from now on deleteLater frees the menu.
    QMenu* menu = prepared.release();
    // Deleted later: the chosen action's signal comes after the menu has hidden.
    QObject::connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    QPointer<QWidget> owner = &owner_;
    QObject::connect(menu, &QMenu::triggered, &owner_, [owner](QAction* action) {
        const std::uint32_t number = CommandOf(action);
        // An action numbered 0 posts nothing, nor does a menu whose owner is not a CKavoToolBar.
        if (auto* toolbar = qobject_cast<CKavoToolBar*>(owner.data()); toolbar && number != 0) {
            toolbar->PostMessage(WM_COMMAND, number, 0);
        }
    });
    open_ = menu;
    menu->popup(at);
    return menu;
}

}  // namespace kavo::tovel
