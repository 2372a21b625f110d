// The settings window of a build without the settings-window library: none.
#include "server/shell/SettingsWindowFactory.h"

namespace kavo::shell {

std::unique_ptr<engine::SettingsWindowSeam> MakeSettingsWindow(const SettingsWindowParts&,
                                                               std::function<void()>) {
    return nullptr;
}

}  // namespace kavo::shell
