/*
 * Turns the filter list into checkable menu items, in list order and starting at the placeholder's
 * position. It works on a copy of the list, so no lock is held while the menu is built.
 */
#include "toolbar/pagetools/HtmlFilterMenu.h"

#include <QAction>
#include <QMenu>

#include "platform/text/AnsiText.h"

namespace kavo::pagetools {
namespace {

QAction* Placeholder(QMenu& menu) {
    const QList<QAction*> actions = menu.actions();
    for (QAction* action : actions) {
        if (action->data().toInt() == kNoFiltersCommand) {
            return action;
        }
    }
    // Null only for an empty menu; FillMenu then adds an item to fill.
    return actions.isEmpty() ? nullptr : actions.front();
}

void Show(QAction& action, const HtmlFilter& filter) {
    action.setText(text::AnsiToQString(filter.name));
    action.setData(filter.command);
    action.setCheckable(true);
    action.setChecked(filter.on);
    action.setEnabled(true);
}

}  // namespace

void FillMenu(QMenu& menu, const HtmlFilterList& filters) {
    const std::vector<HtmlFilter> list = filters.Filters();
    if (list.empty()) {
        return;
    }
    QAction* previous = Placeholder(menu);
    if (!previous) {
        previous = menu.addAction(QString());
    }
    Show(*previous, list.front());
    for (std::size_t i = 1; i < list.size(); ++i) {
        // Read again in each round because every insertion shifts the positions. With the
        // placeholder first of three actions, the second filter goes before actions[1], the third
        // before the new actions[2].
        const QList<QAction*> actions = menu.actions();
        const qsizetype at = actions.indexOf(previous);
        auto* action = new QAction(&menu);
        Show(*action, list[i]);
        if (at + 1 < actions.size()) {
            menu.insertAction(actions[at + 1], action);
        } else {
            menu.addAction(action);
        }
        previous = action;
    }
}

}  // namespace kavo::pagetools
