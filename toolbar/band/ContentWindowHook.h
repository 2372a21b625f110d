#pragma once

// The hook on the browser's content window ("Internet Explorer_Server"): an event filter that
// sees every mouse and key event before the page, reports them to the toolbar window and swallows
// the ones the toolbar takes. One process-wide table maps each hooked content window to the
// toolbar it reports to; browser windows of several threads may use it.

#include <QObject>

class QWidget;

namespace kavo::tovel {

class CKavoToolBar;

// Hooks `content` for `toolbar`; true when it is hooked now (also when it already was).
bool HookContentWindow(QWidget* content, CKavoToolBar* toolbar);
// Puts the content window back as it was and forgets it; nothing when it is not hooked.
void UnhookContentWindow(QWidget* content);
bool IsContentWindowHooked(const QWidget* content);

}  // namespace kavo::tovel
