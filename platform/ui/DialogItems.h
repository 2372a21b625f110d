#pragma once

// The controls of a dialog box by identifier, and what a program sends a box to read and answer
// it: the stand-in of dialog item identifiers, GetWindowText, WM_COMMAND from a button and
// WM_CLOSE, for the boxes of this process.

#include <cstddef>
#include <string>

class QWidget;

namespace kavo::ui {

// The identifier of a box's static message text.
inline constexpr int kStaticItemId = 0xFFFF;

// Gives a control of a dialog its identifier (kept as a property of the widget).
void SetDialogItemId(QWidget* control, int id);
// 0 when the control has none.
int DialogItemId(const QWidget* control);
// The first descendant of `dialog` with that identifier, depth first in child order; null when
// there is none.
QWidget* DialogItem(QWidget* dialog, int id);

// The text of a window in the ANSI code page, cut to at most `maxBytes` bytes on a character
// boundary: the title of a top-level window, the text of a label, button or edit field; empty for
// other widgets.
std::string WindowText(const QWidget* window, std::size_t maxBytes);

// WM_COMMAND with the identifier of a button: presses the dialog's enabled button of that
// identifier. A dialog that is no longer shown (it has already ended) takes no more commands.
// True when a button was pressed.
bool SendDialogCommand(QWidget* dialog, int id);

// WM_CLOSE: asks the window to close, as its close button does.
void CloseWindow(QWidget* window);

}  // namespace kavo::ui
