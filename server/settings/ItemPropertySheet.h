#pragma once

#include <QDialog>

#include "server/engine/TargetItem.h"

class QTabWidget;

namespace kavo::ui {
class MessageBoxService;
}

namespace kavo::settings {

class ItemPropertySheetMainPage;
class ItemPropertySheetOptionsPage;

// The modal item property sheet "アイテムの設定" with the pages "メイン" and "オプション", for a
// new item and for editing one. It works on its own copy of the item; item() is the edited copy.
// Validation messages go through `boxes`, owned by the page, captioned "アイテムの設定".
//
// A page validates when it is left (another page picked, or OK while it is shown) and applies its
// values on OK; a page that was never shown neither validates nor applies. The caller keeps the
// process-wide "property sheet open" flag around the call.
//
// Object names of the controls, for tests and for the caller's own tests:
//   "pages" (QTabWidget), "okButton", "cancelButton";
//   main page "mainPage": "nameEdit", "shortNameEdit", "levelList", "targetUrlEdit",
//   "openUrlEdit", "modifiedSinceCheck", "contentLengthCheck", "digestCheck", "metaTagCheck",
//   "hoursEdit", "minutesEdit", "filterModeList", "ignoreCaseCheck", "multipleCheck",
//   "patternEdit";
//   options page "optionsPage": "userNameEdit", "passwordEdit", "useDefaultProxyCheck",
//   "proxyServerEdit", "proxyPortEdit", "proxyUserNameEdit", "proxyPasswordEdit",
//   "cacheAddressCheck".
class ItemPropertySheet : public QDialog {
    Q_OBJECT

  public:
    ItemPropertySheet(const engine::TargetItem& item, ui::MessageBoxService& boxes,
                      QWidget* owner = nullptr);
    ~ItemPropertySheet() override;

    // Shows the sheet modally over `owner`. True when it was closed with OK: `item` is then the
    // edited item. False (cancel, close box): `item` is left exactly as it was.
    static bool Edit(engine::TargetItem& item, ui::MessageBoxService& boxes, QWidget* owner);

    // The edited copy.
    const engine::TargetItem& item() const { return item_; }
    // Set when a page applied its values (OK).
    bool applied() const { return applied_; }

    void accept() override;

  private:
    void PageAboutToChange(int from, int to);
    bool LeavePage(int index);

    engine::TargetItem item_;
    ui::MessageBoxService& boxes_;
    QTabWidget* pages_ = nullptr;
    ItemPropertySheetMainPage* main_ = nullptr;
    ItemPropertySheetOptionsPage* options_ = nullptr;
    int shownPage_ = 0;
    bool visited_[2] = {true, false};
    bool applied_ = false;
    bool reverting_ = false;
};

}  // namespace kavo::settings
