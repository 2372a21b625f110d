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

}  // namespace

void SwitchSearchHookOn() {
    const registry::Key hooks = registry::Key::Create(registry::Hive::CurrentUser, kHooksKey);
    if (!hooks.valid()) {
        return;
    }
    (void)hooks.SetBinary(OwnValue(), {});
    (void)hooks.DeleteValue(DefaultHookValue());
}

void SwitchSearchHookOff() {
    const registry::Key hooks = registry::Key::Create(registry::Hive::CurrentUser, kHooksKey);
    if (!hooks.valid()) {
        return;
    }
    (void)hooks.DeleteValue(OwnValue());
    (void)hooks.SetBinary(DefaultHookValue(), {});
}

bool IsSearchHookOn() {
    return registry::Key::Open(registry::Hive::CurrentUser, kHooksKey).HasValue(OwnValue());
}

void ToggleSearchHook(QWidget* owner, ui::MessageBoxService& messages) {
    if (IsSearchHookOn()) {
        SwitchSearchHookOff();
    } else {
        SwitchSearchHookOn();
    }
    (void)messages.Show(
        owner, text::WideToAnsi(u"設定を変更しました\nWindows再起動後、設定が反映されます"),
        "Tovel", ui::MB_OK);
}

}  // namespace kavo::search
