#pragma once

// The hooks on page windows ("Internet Explorer_Server"): a hooked page tells its bar of every
// key that goes down in it (kPageKeyDownMessage; typed characters as kPageCharMessage) and of its
// end (kPageGoneMessage), and passes all input on. Process-wide, guarded by a lock of its own.

#include "windowlist/BarMessages.h"

class QWidget;

namespace kavo::windowlist {

bool IsPageHooked(QWidget* page);
// Hooks the page for `bar`; false when it is hooked already.
bool HookPage(QWidget* page, WindowHandle bar);
// Takes the hook off again; nothing when the page is not hooked.
void UnhookPage(QWidget* page);

}  // namespace kavo::windowlist
