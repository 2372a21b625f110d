#pragma once

// Pop-up suppression on a toolbar window: the document sinks and the new-window decision at the
// browser events, the counter button's menu and its commands; and the work of the process-wide
// timer for dialog suppression.

#include <functional>
#include <memory>

#include "toolbar/band/ToolBarUnit.h"

namespace kavo::tovel {
struct NewWindowEvent;
}

namespace kavo::pagetools {

class PopupSuppression;

std::unique_ptr<tovel::ToolBarUnit> MakePopupSteps(tovel::CKavoToolBar& toolbar);
// The new-window decision of a toolbar (the NewWindowDecision part): allows every window of a
// toolbar without the pop-up unit.
void DecideNewWindow(tovel::CKavoToolBar& toolbar, tovel::NewWindowEvent& event);
// The pop-up rules of a toolbar; null when it has none.
PopupSuppression* PopupSuppressionOf(const tovel::CKavoToolBar& toolbar);

// One tick of the process-wide timer: the scans, while dialog suppression is on.
void DialogSuppressionTick();

}  // namespace kavo::pagetools
