/*
 * Fills the toolbar's combo box when it drops down and acts on the entry that is chosen. Shift or
 * the context menu lists the search history, Control lists the scripts, and otherwise the
 * checker's items are shown. OnDropDown leaves its choice of mode in itemUrls_ and historyMode_,
 * and OnCloseUp reads them to navigate, search or run a script.
 */
#include "toolbar/band/ComboModes.h"

#include <QGuiApplication>
#include <system_error>
#include <utility>

#include "common/UserFolder.h"
#include "interfaces/IUpdateChecker.h"
#include "platform/text/AnsiText.h"
#include "toolbar/band/KavoToolBar.h"
#include "toolbar/band/ToolBarMessages.h"
#include "toolbar/band/TovelModule.h"
#include "toolbar/band/UpdateItemCombo.h"

namespace kavo::tovel {

inline constexpr int kScriptImage = 4;

// Lists the .ksp files of the folder without that ending, so "a.b.ksp" gives "a.b". The match is
// case-sensitive and the order is the directory's own. A folder that cannot be opened gives an
// empty list, because errors go to the error code instead of being thrown.
std::vector<std::string> ScriptNames(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        const std::filesystem::path& path = it->path();
        if (path.extension() != ".ksp" || !it->is_regular_file(error)) {
            continue;
        }
        std::string name = path.filename().string();
        names.push_back(name.substr(0, name.rfind('.')));
    }
    return names;
}

ComboModes::ComboModes(CKavoToolBar& toolbar, CKavoCombo& combo)
    : toolbar_(toolbar), combo_(combo) {
    combo_.SetDropDownHandler([this] {
        toolbar_.HandleMessage(WM_COMMAND, static_cast<std::uintptr_t>(CBN_DROPDOWN) << 16, 0);
    });
    // The activated signal also comes when the user picks the entry that is already current, and
    // it does not come when the popup is dismissed without a choice.
    QObject::connect(&combo_, &QComboBox::activated, &toolbar_, [this] {
        toolbar_.HandleMessage(WM_COMMAND, static_cast<std::uintptr_t>(CBN_CLOSEUP) << 16, 0);
    });
}

void ComboModes::OnContextMenu() {
    // Set before the popup opens, because the fill reads the flag and clears it, so it counts for
    // one drop-down only.
    dropDownByContextMenu_ = true;
    combo_.setFocus();
    combo_.showPopup();
}

void ComboModes::OnDropDown() {
    combo_.clear();
    // Cleared along with the entries: addresses left from an earlier item list would make
    // OnCloseUp treat a history or script entry as an item.
    itemUrls_.clear();
    const bool byContextMenu = std::exchange(dropDownByContextMenu_, false);
    const Qt::KeyboardModifiers modifiers = QGuiApplication::keyboardModifiers();
    // Shift is tested first, so Shift and Control together give the history.
    if ((modifiers & Qt::ShiftModifier) != 0 || byContextMenu) {
        historyMode_ = true;
        IUpdateChecker* checker = toolbar_.Checker();
        com::ComPtr<com::IUnknown> history;
        if (checker != nullptr && checker->get_SearchHistory(&history) == com::S_OK) {
            FillHistoryEntries(combo_, history.Get());
        }
    } else if ((modifiers & Qt::ControlModifier) != 0) {
        historyMode_ = false;
        for (const std::string& name : ScriptNames(TovelUserFolder().ProgramFolder() / "Script")) {
            combo_.addItem(ComboImage(kScriptImage), text::AnsiToQString(name));
        }
    } else if (IUpdateChecker* checker = toolbar_.Checker()) {
        const ToolBarSettings& settings = toolbar_.Settings();
        com::ComPtr<IUpdateItemCollection> items;
        const com::HRESULT hr = settings.comboUpdatedOnly ? checker->get_UpdateItems(&items)
                                                          : checker->get_Items(&items);
        if (hr == com::S_OK && items) {
            FillItemEntries(combo_, *items, settings.comboSort, itemUrls_);
        }
    }
}

void ComboModes::OnCloseUp() {
    const int index = combo_.currentIndex();
    if (index < 0) {
        return;
    }
    // Addresses are present only after an item fill, so they are tested before historyMode_, which
    // that fill leaves at its earlier value. Entry 2 opens itemUrls_[2].
    if (!itemUrls_.empty()) {
        if (static_cast<std::size_t>(index) < itemUrls_.size()) {
            toolbar_.Navigate(itemUrls_[static_cast<std::size_t>(index)], false);
        }
        return;
    }
    const std::string entry = text::QStringToAnsi(combo_.itemText(index));
    if (historyMode_) {
        combo_.setEditText(combo_.itemText(index));
        toolbar_.SetUserClick(true);
        if (SearchBarPort* bar = toolbar_.SearchBar()) {
            bar->SearchHistoryEntry(entry);
        }
    } else if (const ScriptRunner& run = toolbar_.Parts().runScript) {
        run(ScriptRequest{&toolbar_, entry, toolbar_.Browser()});
    }
}

}  // namespace kavo::tovel
