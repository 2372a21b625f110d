#pragma once

// "Refererを送る" and the rule that keeps the browser from sending the Referer header while it
// is off: a top-level navigation to an "http://" address is cancelled and issued again by the
// toolbar itself 100 ms later (timer 124) with the same target, post data and headers; the
// browser sends no Referer with a navigation the toolbar asks for.

#include <memory>

#include "toolbar/band/ToolBarUnit.h"

namespace kavo::tovel {

inline constexpr int kRenavigateDelayMs = 100;

std::unique_ptr<ToolBarUnit> MakeRefererRule(CKavoToolBar& toolbar);

}  // namespace kavo::tovel
