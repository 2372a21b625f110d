/*
 * Switches the address-bar search hook by editing the current user's list of hooks in the
 * registry, where each hook is a value named by its class id with empty data. Switching on adds
 * our value and removes the browser's default; switching off does the reverse. ToggleSearchHook
 * reads the present state, calls the matching switch and reports the outcome in a message box.
 */
#include "toolbar/search/SearchHookSwitch.h"

#include <string>

#include "platform/browser/WebBrowserInterfaces.h"
#include "platform/registry/Registry.h"
#include "platform/text/AnsiText.h"
#include "platform/ui/MessageBox.h"
#include "toolbar/band/TovelClasses.h"

namespace kavo::search {
namespace {

constexpr const char* kHooksKey = "Software\\Microsoft\\Internet Explorer\\UrlSearchHooks";

std::string OwnValue() {
    return com::GuidToString(tovel::CLSID_KavoSearchHook);
}

std::string DefaultHookValue() {
    return com::GuidToString(browser::CLSID_DefaultSearchHook);
}

// A value that is not there is removed already.
bool RemoveValue(const registry::Key& hooks, const std::string& name) {
    return !hooks.HasValue(name) || hooks.DeleteValue(name);
}

}  // namespace

bool SwitchSearchHookOn() {
    const registry::Key hooks = registry::Key::Create(registry::Hive::CurrentUser, kHooksKey);
    if (!hooks.valid()) {
        return false;
    }
    // The result is kept so that the default value is removed even if adding ours failed. Written
    // as one && chain starting here, a failure would skip the second step.
    const bool listed = hooks.SetBinary(OwnValue(), {});
    return RemoveValue(hooks, DefaultHookValue()) && listed;
}

bool SwitchSearchHookOff() {
    const registry::Key hooks = registry::Key::Create(registry::Hive::CurrentUser, kHooksKey);
    if (!hooks.valid()) {
        return false;
    }
    const bool removed = RemoveValue(hooks, OwnValue());
    // SetBinary stands on the left of && so that the browser's default is put back even when our
    // value could not be removed.
    return hooks.SetBinary(DefaultHookValue(), {}) && removed;
}

// Looks at our value alone. After a switch-on that listed us but could not remove the default,
// this is true, so the next toggle switches off.
bool IsSearchHookOn() {
    return registry::Key::Open(registry::Hive::CurrentUser, kHooksKey).HasValue(OwnValue());
}

void ToggleSearchHook(QWidget* owner, ui::MessageBoxService& messages) {
    if (!(IsSearchHookOn() ? SwitchSearchHookOff() : SwitchSearchHookOn())) {
        // The registry could not be written: telling the user it changed would be wrong.
        messages.Show(owner, text::WideToAnsi(u"設定を変更できませんでした"), "Tovel",
                      ui::MB_OK | ui::MB_ICONEXCLAMATION);
        return;
    }
    messages.Show(owner,
                  text::WideToAnsi(u"設定を変更しました\nWindows再起動後、設定が反映されます"),
                  "Tovel", ui::MB_OK);
}

}  // namespace kavo::search
