/*
 * Builds the menus once in the constructor and files each action under its command ID, so that the
 * later calls can reach an action by number. A triggered action hands its ID to the callback it
 * was given; no command is carried out here. The owner reports selection changes and the
 * double-click setting back, and the menu only mirrors them.
 */
#include "server/settings/SettingsMenu.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "server/settings/SettingsCommands.h"

namespace kavo::settings {
namespace {

QString Text(const char16_t* text) {
    return QString::fromUtf16(text);
}

}  // namespace

SettingsMenu::SettingsMenu(QMenuBar& bar, std::function<void(int)> run, QObject* parent)
    : QObject(parent), run_(std::move(run)) {
    using namespace command;
    QMenu& file = *bar.addMenu(Text(u"ファイル(&F)"));
    Add(file, NewItem, u"新規アイテム追加(&N)");
    Add(file, AddFromFavorites, u"IEのお気に入りから追加(&I)");
    file.addSeparator();
    Add(file, SaveSettings, u"設定の強制保存(&S)");
    Add(file, ReloadSettings, u"設定のリロード(&R)");
    file.addSeparator();
    Add(file, Exit, u"設定の終了(&X)");

    QMenu& edit = *bar.addMenu(Text(u"編集(&E)"));
    Add(edit, SelectAll, u"すべて選択(&A)");
    Add(edit, InvertSelection, u"選択の切り替え(&I)");
    edit.addSeparator();
    // The Delete key works in the list itself; "DEL" only shows it.
    Add(edit, DeleteSelected, u"選択アイテムを削除(&D)\tDEL");

    itemMenu_ = bar.addMenu(Text(u"アイテム(&I)"));
    Add(*itemMenu_, OpenPage, u"IEで開く(&O)");
    Add(*itemMenu_, OpenTarget, u"チェック対象をIEで開く(&T)");
    itemMenu_->addSeparator();
    Add(*itemMenu_, EditItem, u"アイテム設定(&S)...");
    itemMenu_->addSeparator();
    Add(*itemMenu_, FetchInfo, u"情報の取得(&G)");
    Add(*itemMenu_, ClearInfo, u"情報のクリア(&D)");
    Add(*itemMenu_, CheckNow, u"強制チェック開始(&C)");
    itemMenu_->addSeparator();
    Add(*itemMenu_, HeaderAndSource, u"ヘッダ/ソース取得(&H)...");

    QMenu& behaviour = *bar.addMenu(Text(u"動作設定(&S)"));
    // Qt flips the mark of a checkable action before it emits triggered, so the command runs with
    // the mark already changed and the owner then sets it from the stored setting.
    Add(behaviour, DoubleClickOpens, u"ダブルクリックでURLを開く(&D)")->setCheckable(true);
    behaviour.addSeparator();
    Add(behaviour, GlobalSettings, u"全体の設定(&G)...");
}

QAction* SettingsMenu::Add(QMenu& menu, int id, const char16_t* text) {
    QAction* action = menu.addAction(Text(text));
    action->setData(id);
    action->setObjectName(QStringLiteral("command%1").arg(id));
    // With `this` as the context object, Qt drops the connection when this object goes, even if
    // the menus and their actions live longer.
    connect(action, &QAction::triggered, this, [this, id] { run_(id); });
    actions_[id] = action;
    return action;
}

QAction* SettingsMenu::action(int id) const {
    auto found = actions_.find(id);
    return found == actions_.end() ? nullptr : found->second;
}

void SettingsMenu::UpdateEnabled(int selected) {
    using namespace command;
    // operator[] would insert a null pointer for an ID not added in the constructor, so each ID
    // listed below needs its Add call there.
    for (int id : {DeleteSelected, FetchInfo, ClearInfo, CheckNow}) {
        actions_[id]->setEnabled(selected >= 1);
    }
    for (int id : {OpenPage, OpenTarget, EditItem, HeaderAndSource}) {
        // With 3 rows selected the group above stays enabled and this one is greyed.
        actions_[id]->setEnabled(selected == 1);
    }
    itemMenu_->menuAction()->setEnabled(selected >= 1);
}

void SettingsMenu::SetDoubleClickChecked(bool checked) {
    actions_[command::DoubleClickOpens]->setChecked(checked);
}

}  // namespace kavo::settings
