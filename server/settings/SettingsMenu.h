#pragma once

#include <QObject>
#include <functional>
#include <map>

class QAction;
class QMenu;
class QMenuBar;

namespace kavo::settings {

// The settings window's menu bar: "ファイル(&F)", "編集(&E)", "アイテム(&I)" and "動作設定(&S)",
// one action per command ID (the ID is the action's data). Triggering an action calls `run`
// with its ID.
class SettingsMenu final : public QObject {
    Q_OBJECT
  public:
    SettingsMenu(QMenuBar& bar, std::function<void(int)> run, QObject* parent = nullptr);

    // The action of a command ID, or null.
    QAction* action(int id) const;
    // The "アイテム(&I)" menu, also shown as the list's pop-up menu.
    QMenu* itemMenu() const { return itemMenu_; }

    // Enabled states for `selected` selected rows: commands for one row need exactly one, those
    // for the selection at least one; the whole item menu is greyed with none.
    void UpdateEnabled(int selected);
    void SetDoubleClickChecked(bool checked);

  private:
    QAction* Add(QMenu& menu, int id, const char16_t* text);

    std::function<void(int)> run_;
    std::map<int, QAction*> actions_;
    QMenu* itemMenu_ = nullptr;
};

}  // namespace kavo::settings
