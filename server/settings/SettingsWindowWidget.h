#pragma once

#include <QMainWindow>
#include <array>
#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "server/engine/TargetItem.h"
#include "server/settings/ItemColumns.h"

class QAction;
class QTableView;

namespace kavo::engine {
class CheckEngine;
}

namespace kavo::settings {

class ItemListModel;
class SettingsMenu;
class WindowFetches;
struct SettingsWindowContext;

// The top-level window "アイテムの設定" (class "OskelSetting"): the menu and the ten-column item
// list over the ItemList. While it is open the check engine it found checking is stopped; closing
// it starts the engine again and keeps the window's placement and column widths.
class SettingsWindowWidget final : public QMainWindow {
    Q_OBJECT
  public:
    // `context` (with its dialogs filled) and `sheetOpen` belong to the SettingsWindow.
    SettingsWindowWidget(SettingsWindowContext& context, std::atomic<bool>& sheetOpen,
                         QWidget* parent = nullptr);
    ~SettingsWindowWidget() override;

    // Adds an item through the property sheet: a new item with the defaults and the given texts
    // (absent ones empty); from the browser it starts NotUpdated, checked now. Confirmed, it goes
    // to the end of the list and an information fetch records its current state.
    void AddItem(const std::optional<std::string>& name,
                 const std::optional<std::string>& targetUrl,
                 const std::optional<std::string>& openUrl, bool fromBrowser);

    // Runs a menu command by its ID (enabled or not; commands with nothing to act on do nothing).
    void Execute(int id);
    // A click on a column header.
    void SortByColumn(int column);

    QAction* action(int id) const;
    QTableView* list() const { return list_; }
    ItemListModel* model() const { return model_; }
    WindowFetches& fetches() { return *fetches_; }
    // Whether the engine was checking when the window was created.
    bool engineWasRunning() const { return engineWasRunning_; }
    // The selected rows in ascending order.
    std::vector<int> SelectedRows() const;

  Q_SIGNALS:
    // The close steps ran and the window is on its way out (it deletes itself).
    void closed();

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void CreateList();
    void UpdateMenu();
    void RowCountChanged();
    void Redraw();
    engine::CheckEngine* RememberedEngine() const;
    engine::TargetItemRef FirstSelectedItem() const;
    bool ShowPropertySheet(engine::TargetItem& item);
    void SavePlacement() const;

    // Commands (SettingsWindowCommands.cpp).
    void NewItem();
    void AddFromFavorites();
    void Save();
    void Reload();
    void InvertSelection();
    void DeleteSelected();
    void Open(bool target);
    void DoubleClicked();
    void EditItem();
    void FetchSelected(bool check);
    void ClearInfo();
    void HeaderAndSource();
    void ToggleDoubleClick();
    void GlobalSettings();

    SettingsWindowContext& context_;
    std::atomic<bool>& sheetOpen_;
    QTableView* list_ = nullptr;
    ItemListModel* model_ = nullptr;
    SettingsMenu* menu_ = nullptr;
    WindowFetches* fetches_ = nullptr;
    std::array<bool, kItemColumnCount> sortAscending_;
    bool engineWasRunning_ = false;
    bool closed_ = false;
};

}  // namespace kavo::settings
