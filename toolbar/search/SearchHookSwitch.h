#pragma once

// Whether the browser hands typed text to our address-bar search hook: the per-user list of
// hooks under "Software\Microsoft\Internet Explorer\UrlSearchHooks". Switched on, our class id
// is listed and the browser's own default hook is taken out; switched off, the other way round.
// The browser reads the list when it starts.

class QWidget;

namespace kavo::ui {
class MessageBoxService;
}

namespace kavo::search {

// False when the list could not be written (it may then be half switched).
[[nodiscard]] bool SwitchSearchHookOn();
[[nodiscard]] bool SwitchSearchHookOff();
// On whenever our value can be read.
bool IsSearchHookOn();

// The toolbar-menu command "アドレスバー検索をする": its check mark is IsSearchHookOn().
inline constexpr int kSearchHookCommand = 32829;
// Switches to the other state and tells the user, in a box owned by `owner`, that the change
// takes effect for browsers started afterwards; or, when the list cannot be written, that the
// setting was not changed.
void ToggleSearchHook(QWidget* owner, ui::MessageBoxService& messages);

}  // namespace kavo::search
