#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "server/engine/SettingsWindowSeam.h"

namespace kavo::common {
class UserFolder;
}
namespace kavo::engine {
class ItemList;
class OskelSettings;
}  // namespace kavo::engine
namespace kavo::ui {
class MessageBoxService;
}

namespace kavo::shell {

// What the server hands its settings window. References must outlive the window.
struct SettingsWindowParts {
    engine::ItemList& items;
    engine::OskelSettings& settings;
    const common::UserFolder& folder;
    std::filesystem::path tmpFolder;
    ui::MessageBoxService& messages;
};

// The server's settings window, or null when the program is built without one (the checker then
// shows nothing, and only clients keep the server alive). `closed` runs on the main thread each
// time the user has closed the window.
[[nodiscard]] std::unique_ptr<engine::SettingsWindowSeam> MakeSettingsWindow(
    const SettingsWindowParts& parts, std::function<void()> closed);

}  // namespace kavo::shell
