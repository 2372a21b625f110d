/*
 * Builds the settings window from the server's parts plus the shell service and returns it as the
 * engine's interface, with the close callback already connected.
 */
#include "server/shell/SettingsWindowFactory.h"

#include "platform/ui/Services.h"
#include "server/settings/SettingsWindow.h"

namespace kavo::shell {

std::unique_ptr<engine::SettingsWindowSeam> MakeSettingsWindow(const SettingsWindowParts& parts,
                                                               std::function<void()> closed) {
    settings::SettingsWindowContext context{parts.items,     parts.settings, parts.folder,
                                            parts.tmpFolder, parts.messages, ui::GetShellService()};
    auto window = std::make_unique<settings::SettingsWindow>(std::move(context));
    // With the window as context object the connection lasts no longer than the window, and the
    // lambda owns the callback. An empty callback is skipped, since calling it would throw.
    QObject::connect(window.get(), &settings::SettingsWindow::closed, window.get(),
                     [closed = std::move(closed)] {
                         if (closed) {
                             closed();
                         }
                     });
    return window;
}

}  // namespace kavo::shell
