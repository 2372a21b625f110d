#pragma once

#include <QObject>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "server/engine/Clock.h"
#include "server/engine/FetchConnection.h"
#include "server/engine/SettingsWindowSeam.h"
#include "server/settings/SettingsDialogs.h"

namespace kavo::common {
class UserFolder;
}
namespace kavo::engine {
class AddressCache;
class ItemList;
class OskelSettings;
}  // namespace kavo::engine
namespace kavo::ui {
class MessageBoxService;
class ShellService;
}  // namespace kavo::ui

namespace kavo::settings {

class SettingsWindowWidget;

// What the settings window works with. References must outlive the SettingsWindow.
struct SettingsWindowContext {
    engine::ItemList& items;
    // LoadSettings / SaveSettings, the default proxy and double-click setting in memory, and the
    // engine remembered by AttachEngine (paused while the window is open).
    engine::OskelSettings& settings;
    // Its general settings file holds the window's own keys (placement, column widths).
    const common::UserFolder& folder;
    // The server's temporary folder, where the header and source viewer files go.
    std::filesystem::path tmpFolder;
    ui::MessageBoxService& messages;
    ui::ShellService& shell;
    // "Now" for the last-check dates the window's fetches and new items set (UTC).
    engine::Clock clock = engine::SystemClock();
    // Local time minus UTC for the dates shown; nullopt: the system's offset at each redraw.
    std::optional<std::int32_t> utcOffsetSeconds = std::nullopt;
    engine::FetchLimits fetchLimits = {};
    engine::AddressCache* addressCache = nullptr;  // null: the process-wide cache
    // Empty members: the real dialogs.
    SettingsDialogs dialogs = {};
};

// The server's one settings window "アイテムの設定" as the checker object sees it: created on
// the first request, brought to the front on later ones, destroyed when the user closes it.
// Lives on the server's main thread; IsSettingsWindowShown may also be asked from the monitor
// thread.
class SettingsWindow final : public QObject, public engine::SettingsWindowSeam {
    Q_OBJECT
  public:
    explicit SettingsWindow(SettingsWindowContext context, QObject* parent = nullptr);
    // Destroys an open window without the close steps (nothing is saved, the engine is not
    // resumed).
    ~SettingsWindow() override;

    // SettingsWindowSeam
    void ShowSettingsWindow() override;
    // Adds an item through the property sheet; prefilled fields come from the browser's page
    // (the item starts NotUpdated, checked now).
    void OpenNewItemSheet(const std::optional<engine::NewItemFields>& fields) override;
    bool IsSettingsWindowShown() const override { return open_.load(); }
    bool IsPropertySheetShown() const override { return sheetOpen_.load(); }

    // Closes an open window as its close box does: running fetches are cancelled, a paused
    // engine is started again, the placement is kept; then closed() follows.
    void CloseSettingsWindow();

    // The open window, or null.
    SettingsWindowWidget* widget() const { return widget_; }

  Q_SIGNALS:
    // The window was closed and is gone (IsSettingsWindowShown is false again). The server ends
    // here when no client holds it.
    void closed();

  private:
    void OnWidgetClosed();
    void OnWidgetDestroyed(QObject* widget);

    SettingsWindowContext context_;
    SettingsWindowWidget* widget_ = nullptr;
    std::atomic<bool> open_{false};
    std::atomic<bool> sheetOpen_{false};
};

}  // namespace kavo::settings
