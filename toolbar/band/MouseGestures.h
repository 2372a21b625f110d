#pragma once

// Mouse gestures in the page: a stroke with the right button held, longer than the sensitivity,
// carries out the action set for its direction; a plain right click still reaches the page.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "toolbar/band/ToolBarSettings.h"
#include "toolbar/band/ToolBarUnit.h"

namespace kavo::browser {
class IWebBrowser2;
}

namespace kavo::tovel {

enum class GestureAction { NoWork = 0, Back, Forward, Close, Reload, Stop, Maximize, Minimize };

// The action of a direction key's value, without regard to case; any other value is NoWork.
GestureAction GestureActionByName(std::string_view name);

// The direction of a stroke from (x0, y0) to (x1, y1), 16-bit signed client coordinates; none
// when its length is not greater than `sensitivity` (an ordinary right click).
std::optional<GestureDirection> RecogniseStroke(std::int16_t x0, std::int16_t y0, std::int16_t x1,
                                                std::int16_t y1, int sensitivity);

// Carries out `action` on `browser` (nothing for NoWork).
void RunGestureAction(GestureAction action, browser::IWebBrowser2& browser);

std::unique_ptr<ToolBarUnit> MakeMouseGestures(CKavoToolBar& toolbar);

}  // namespace kavo::tovel
