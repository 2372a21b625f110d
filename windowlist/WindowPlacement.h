#pragma once

// Where the browser windows of the list are on the screen. In list mode the windows that are
// not in front are "hidden": turned into tool windows (off the taskbar) and moved 3000 pixels
// down; a window whose top edge is at 3000 or more counts as hidden.

#include "windowlist/BarMessages.h"

class QWidget;

namespace kavo::browser {
class IWebBrowser2;
}

namespace kavo::windowlist {

inline constexpr int kHiddenOffset = 3000;

// The browser's top-level window ("IEFrame"); null when it has none.
QWidget* TopLevelOf(browser::IWebBrowser2* browser);
ScreenRect RectOf(const QWidget* window);

void HideWindow(QWidget* window);
// Brings the window back on screen at `rect` (in place when null) and to the front.
void ShowWindowAt(QWidget* window, const ScreenRect* rect);
void MakeForeground(QWidget* window);
bool IsToolWindow(const QWidget* window);

}  // namespace kavo::windowlist
