// The settings window's item commands: adding, editing, deleting, clearing, fetching, opening,
// reloading and saving.
#include <unistd.h>

#include <QItemSelectionModel>
#include <QTableView>

#include "common/UserFolder.h"
#include "platform/com/IgnoreFailure.h"
#include "platform/text/AnsiText.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Shell.h"
#include "server/engine/ItemList.h"
#include "server/engine/OskelSettings.h"
#include "server/settings/ItemListModel.h"
#include "server/settings/SettingsCommands.h"
#include "server/settings/SettingsMenu.h"
#include "server/settings/SettingsWindow.h"
#include "server/settings/SettingsWindowWidget.h"
#include "server/settings/SourceViewer.h"
#include "server/settings/WindowFetches.h"

namespace kavo::settings {
namespace {

using engine::ItemStatus;
using engine::TargetItem;
using text::WideToAnsi;

// Everything the property sheet edits; status, last check and error count are the list's.
void CopyEditedFields(const TargetItem& from, TargetItem& to) {
    // A further field that the sheet can edit must be copied here too, or EditItem loses the
    // change together with its working copy.
    to.name = from.name;
    to.shortName = from.shortName;
    to.targetUrl = from.targetUrl;
    to.openUrl = from.openUrl;
    to.checkState = from.checkState;
    to.interval = from.interval;
    to.access = from.access;
    to.cacheAddress = from.cacheAddress;
    to.level = from.level;
}

}  // namespace

// The item stays outside the list until the sheet is confirmed, so a cancel leaves the list, the
// model and the fetches as they were.
void SettingsWindowWidget::AddItem(const std::optional<std::string>& name,
                                   const std::optional<std::string>& targetUrl,
                                   const std::optional<std::string>& openUrl, bool fromBrowser) {
    engine::TargetItemRef item = engine::MakeTargetItem();
    item->name = name.value_or(std::string());
    item->targetUrl = targetUrl.value_or(std::string());
    item->openUrl = openUrl.value_or(std::string());
    if (fromBrowser) {
        item->status = ItemStatus::NotUpdated;
        item->lastCheck = context_.clock();
    }
    if (!ShowPropertySheet(*item)) {
        return;
    }
    // The order matters: RowCountChanged reads the size of the list, and the fetch should report
    // on an item that already has its row.
    context_.items.Append(item);
    RowCountChanged();
    fetches_->Start(item, WindowFetches::Kind::Info);
}

void SettingsWindowWidget::NewItem() {
    AddItem(std::nullopt, std::nullopt, std::nullopt, false);
}

void SettingsWindowWidget::AddFromFavorites() {
    if (std::optional<FavoritePick> pick =
            context_.dialogs.favorites(this, context_.settings.values().checkHttps)) {
        // A favourite has one address, which becomes the checked one; the address to open stays
        // empty.
        AddItem(pick->name, pick->url, std::nullopt, false);
    }
}

void SettingsWindowWidget::Save() {
    // Three outcomes are told apart: all saved gives the confirmation, keys not written although
    // the data file was saved gives the warning, and a failed data file adds no message here.
    const engine::OskelSettings::SaveResult saved = context_.settings.SaveSettings();
    if (saved) {
        context_.messages.Show(nullptr, WideToAnsi(u"現在の設定を保存しました"),
                               WideToAnsi(u"設定の保存"), ui::MB_OK);
    } else if (!saved.keysWritten && saved.dataFileSaved) {
        // A data file that failed has shown its own message already.
        context_.messages.Show(nullptr, WideToAnsi(u"現在の設定を保存できませんでした"),
                               WideToAnsi(u"設定の保存"), ui::MB_OK | ui::MB_ICONEXCLAMATION);
    }
}

void SettingsWindowWidget::Reload() {
    if (!context_.settings.LoadSettings()) {
        return;  // the data file has told its failure
    }
    // The loaded list may have another length, so the model learns its row count before UpdateMenu
    // counts the selected rows. UpdateMenu also takes the double-click mark from the loaded
    // values.
    RowCountChanged();
    UpdateMenu();
    context_.messages.Show(this, WideToAnsi(u"設定を読み込み直しました"),
                           WideToAnsi(u"設定のリロード"), ui::MB_OK);
}

void SettingsWindowWidget::DeleteSelected() {
    if (SelectedRows().empty()) {
        return;
    }
    const int answer = context_.messages.Show(
        this, WideToAnsi(u"選択さているアイテムをすべて削除します。よろしいですか？"),
        WideToAnsi(u"アイテムの設定"), ui::MB_YESNO);
    if (answer != ui::IDYES) {
        return;
    }
    // Read again after the question, so that what goes is what is selected once the user has
    // answered. The copy is needed because the next step empties the selection.
    const std::vector<int> rows = SelectedRows();
    list_->selectionModel()->clearSelection();
    // Each removal moves the rows after it up by one.
    for (std::size_t k = 0; k < rows.size(); ++k) {
        // Works only because SelectedRows is in ascending order: rows 1, 3 and 4 are removed at
        // positions 1, 2 and 2.
        const std::size_t position = static_cast<std::size_t>(rows[k]) - k;
        if (position >= context_.items.size()) {
            continue;
        }
        // The fetch has to be cancelled before the removal, while this position still leads to the
        // item.
        fetches_->Cancel(*context_.items[position]);
        IgnoreFailure(context_.items.RemoveAt(position), "the position was checked above");
    }
    context_.items.SetItemsDirty();
    RowCountChanged();
}

// Acts on the topmost selected row, also when several are selected, because Execute does not look
// at the enabled states of the menu. `target` takes the checked address; otherwise the item's own
// UrlToOpen decides.
void SettingsWindowWidget::Open(bool target) {
    const engine::TargetItemRef item = FirstSelectedItem();
    if (!item) {
        return;
    }
    fetches_->Cancel(*item);
    const std::string& url = target ? item->targetUrl : item->UrlToOpen();
    // Pages open in the suite's own browser, which carries the toolbar that reports the visit;
    // a program folder without it (a partial install) leaves the choice to the desktop.
    const std::filesystem::path browser = context_.folder.ProgramFolder() / "browser";
    // A result other than 0 covers both a missing program and one this user may not execute.
    if (::access(browser.c_str(), X_OK) == 0) {
        IgnoreFailure(context_.shell.Open(browser.string(), {url}),
                      "the shell tells what it could not open");
    } else {
        IgnoreFailure(context_.shell.Open(url), "the shell tells what it could not open");
    }
}

void SettingsWindowWidget::DoubleClicked() {
    if (context_.settings.values().dblClkOpenUrl) {
        Open(false);
    } else {
        EditItem();
    }
}

void SettingsWindowWidget::EditItem() {
    const engine::TargetItemRef item = FirstSelectedItem();
    if (!item) {
        return;
    }
    // Cancelled before the copy is taken: a result arriving while the sheet is open would
    // otherwise be overwritten by the older checkState of the copy.
    fetches_->Cancel(*item);
    // The sheet may leave its item partly changed on a cancel, so it gets a copy and the list's
    // item is touched only after OK.
    TargetItem working = *item;
    if (!ShowPropertySheet(working)) {
        return;
    }
    CopyEditedFields(working, *item);
    context_.items.SetItemsDirty();
    Redraw();
}

void SettingsWindowWidget::FetchSelected(bool check) {
    // An item already busy with the same kind of fetch is left to finish. One busy with the other
    // kind is cancelled and started anew: asking for information on an item that is Checking ends
    // the check and begins an Info fetch.
    const ItemStatus running = check ? ItemStatus::Checking : ItemStatus::GettingInfo;
    for (int row : SelectedRows()) {
        // Skips a row the view still has but the list no longer does.
        if (static_cast<std::size_t>(row) >= context_.items.size()) {
            continue;
        }
        const engine::TargetItemRef item = context_.items[static_cast<std::size_t>(row)];
        if (item->status == running) {
            continue;
        }
        fetches_->Cancel(*item);
        fetches_->Start(item, check ? WindowFetches::Kind::Check : WindowFetches::Kind::Info);
    }
}

void SettingsWindowWidget::ClearInfo() {
    const std::vector<int> rows = SelectedRows();
    if (rows.empty()) {
        return;
    }
    for (int row : rows) {
        if (static_cast<std::size_t>(row) >= context_.items.size()) {
            continue;
        }
        TargetItem& item = *context_.items[static_cast<std::size_t>(row)];
        // Must come before the fields are reset, so that a running fetch does not fill them again.
        fetches_->Cancel(item);
        item.status = ItemStatus::Unchecked;
        item.errorCount = 0;
        item.lastCheck = {};
        // No page can have the size -1, whereas 0 could be that of an empty page.
        item.checkState.size = -1;
        item.checkState.lastModified = {};
        item.checkState.lastOpened = {};
        item.checkState.digest = {};
        item.checkState.metaText.clear();
    }
    context_.items.SetItemsDirty();
    Redraw();
    context_.messages.Show(this, WideToAnsi(u"選択されたアイテムが持っていた情報をクリアしました"),
                           WideToAnsi(u"情報の設定"), ui::MB_OK);
}

void SettingsWindowWidget::HeaderAndSource() {
    const engine::TargetItemRef item = FirstSelectedItem();
    if (!item) {
        return;
    }
    // Without a file name the page is still fetched; only the file is not written.
    const std::filesystem::path file =
        MakeViewerFileName(context_.tmpFolder).value_or(std::filesystem::path());
    // Unlike FetchSelected, this also replaces a running information fetch, since that one was
    // started without a viewer file. The page comes back through the callback set up in the
    // widget's constructor, which passes it to the showSource dialog.
    fetches_->Cancel(*item);
    fetches_->Start(item, WindowFetches::Kind::Info, file);
}

void SettingsWindowWidget::ToggleDoubleClick() {
    // A reference into the settings, so the flip takes effect in memory at once; writing it to
    // disk is left to Save.
    bool& open = context_.settings.values().dblClkOpenUrl;
    open = !open;
    menu_->SetDoubleClickChecked(open);
}

void SettingsWindowWidget::GlobalSettings() {
    // The dialog changes the values in place. The engine gets the https choice from them in
    // closeEvent.
    context_.dialogs.globalSettings(context_.settings.values(), this);
}

}  // namespace kavo::settings
