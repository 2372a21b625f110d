#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace kavo::engine {
struct TargetItem;
struct OskelSettingsValues;
}  // namespace kavo::engine
namespace kavo::ui {
class MessageBoxService;
class ShellService;
}  // namespace kavo::ui

namespace kavo::settings {

// A favourite picked for a new item (CP932).
struct FavoritePick {
    std::string name;
    std::string url;
};

// What a viewer fetch hands to the header and source viewer once the page arrived.
struct ViewerPage {
    const engine::TargetItem& item;  // as the fetch left it
    std::filesystem::path file;      // the viewer file to write and open
    const std::string& headerText;
    const std::string& body;
};

// The dialogs the settings window opens. A member left empty is filled with the real dialog;
// tests put their own stand-ins in.
struct SettingsDialogs {
    // The item property sheet over `item`, modal to `owner`: true when it closed with OK (the
    // item then holds the new values); false otherwise (the item may be partly changed).
    std::function<bool(engine::TargetItem& item, QWidget* owner)> propertySheet;
    // The global settings dialog, modal to `owner`; on OK it replaces `values` in memory.
    std::function<void(engine::OskelSettingsValues& values, QWidget* owner)> globalSettings;
    // The favourites picker: the chosen favourite, or nullopt when cancelled; https shortcuts
    // are taken when `acceptHttps`.
    std::function<std::optional<FavoritePick>(QWidget* owner, bool acceptHttps)> favorites;
    // A viewer fetch delivered the page: write the viewer file and open it in the editor.
    std::function<void(const ViewerPage& page, QWidget* owner)> showSource;
    // A viewer fetch failed for `item`: tell the user.
    std::function<void(const engine::TargetItem& item, QWidget* owner)> sourceFailed;
};

// The real dialogs for every empty member of `dialogs`.
[[nodiscard]] SettingsDialogs WithRealDialogs(SettingsDialogs dialogs,
                                              ui::MessageBoxService& messages,
                                              ui::ShellService& shell);

}  // namespace kavo::settings
