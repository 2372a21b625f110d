#pragma once

// The update checker's commands of the main menu (item settings, status page, new item, use the
// checker, all-check now) and the state of their items: what the checker answers when the menu
// opens.

#include <memory>

#include "toolbar/band/ToolBarUnit.h"

namespace kavo::tovel {

std::unique_ptr<ToolBarUnit> MakeCheckerCommands(CKavoToolBar& toolbar);

}  // namespace kavo::tovel
