#pragma once

// The Japanese texts of the browser window: its menus, buttons, status line and the page's
// context menu, as the Japanese browser the suite was made for labelled them.

class QWebEnginePage;

namespace kavo::browser {

// Names the engine's own page actions (back, reload, copy, the link and image commands of the
// page's context menu, ...) in Japanese. The engine ships no Japanese catalogue of its own.
void NameActionsInJapanese(QWebEnginePage* page);

}  // namespace kavo::browser
