/*
 * Turns a group of search engines into a menu in two stages: BuildEngineMenu makes a plain model
 * and hands out command numbers, then FillQMenu turns the model into Qt actions and submenus. Both
 * walk depth first, following the order of the entries. The running command number and the
 * `entries` list are shared by the whole recursion, which is what lets a chosen command be traced
 * back to its engine. FillEngineMenu runs both stages, and the model lives only for that call.
 */
#include "toolbar/search/SearchEngineMenu.h"

#include <QAction>
#include <QMenu>

#include "platform/text/AnsiText.h"

namespace kavo::search {

// Numbers run on through submenus: from 3000, the entries A, a submenu with B and C, then D give A
// 3000, B 3001, C 3002 and D 3003, with `entries` holding A, B, C, D. The index rule holds only if
// `entries` is empty when the first number is set.
void BuildEngineMenu(const SearchEngineTree& group, int& command,
                     std::vector<SearchEngineRef>& entries, EngineMenu& menu, int commandEnd) {
    bool pendingColumn = false;
    std::size_t nextChild = 0;
    for (const SearchEngineRef& entry : group.entries) {
        if (!entry) {
            continue;
        }
        EngineMenuItem item;
        // A break makes no item and takes no number; it marks the next item that is really added.
        // Several breaks in a row count as one, and a break at the end of a group has no effect.
        if (IsColumnBreakEntry(*entry)) {
            pendingColumn = true;
            continue;
        }
        if (IsSubmenuEntry(*entry)) {
            if (nextChild >= group.children.size()) {
                continue;
            }
            // The n-th submenu entry belongs to the n-th child group, so the index moves on with
            // submenu entries alone.
            const SearchEngineTree& child = *group.children[nextChild++];
            item.kind = EngineMenuItem::Kind::Submenu;
            item.text = child.name;
            item.submenu = std::make_shared<EngineMenu>();
            BuildEngineMenu(child, command, entries, *item.submenu, commandEnd);
        } else {
            // Skips this entry instead of ending the loop, so submenus further on still appear,
            // though their own numbered items are left out too.
            if (command >= commandEnd) {
                continue;
            }
            item.kind = IsSeparatorEntry(*entry) ? EngineMenuItem::Kind::Separator
                                                 : EngineMenuItem::Kind::Text;
            item.text = item.kind == EngineMenuItem::Kind::Text ? entry->name : std::string();
            // The number and the list must grow together; advancing one without the other would
            // make every later command pick the wrong engine.
            item.command = command++;
            entries.push_back(entry);
        }
        item.newColumn = pendingColumn;
        pendingColumn = false;
        menu.items.push_back(std::move(item));
    }
}

std::vector<QMenu*> FillQMenu(QMenu& menu, const EngineMenu& model) {
    std::vector<QMenu*> created;
    for (const EngineMenuItem& item : model.items) {
        QAction* action = nullptr;
        switch (item.kind) {
            case EngineMenuItem::Kind::Text:
                action = menu.addAction(text::AnsiToQString(item.text));
                action->setData(item.command);
                break;
            case EngineMenuItem::Kind::Separator:
                action = menu.addSeparator();
                action->setData(item.command);
                break;
            case EngineMenuItem::Kind::Submenu: {
                // The parent menu owns the submenu, so the pointers returned are valid only as
                // long as `menu` lives.
                auto* submenu = new QMenu(text::AnsiToQString(item.text), &menu);
                action = menu.addMenu(submenu);
                created.push_back(submenu);
                if (item.submenu) {
                    // A submenu is listed before those nested in it, and its whole branch comes
                    // before the next sibling.
                    std::vector<QMenu*> inner = FillQMenu(*submenu, *item.submenu);
                    created.insert(created.end(), inner.begin(), inner.end());
                }
                break;
            }
        }
        if (item.newColumn) {
            action->setProperty("newColumn", true);
        }
    }
    return created;
}

std::vector<QMenu*> FillEngineMenu(QMenu& menu, const SearchEngineTree& group, int& command,
                                   std::vector<SearchEngineRef>& entries, int commandEnd) {
    EngineMenu model;
    BuildEngineMenu(group, command, entries, model, commandEnd);
    return FillQMenu(menu, model);
}

}  // namespace kavo::search
