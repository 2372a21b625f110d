/*
 * Runs a two-page sheet over a private copy of an item. A tab change and OK both go through
 * LeavePage(), which lets the page check itself and keeps the user on it when the check fails.
 * shownPage_ is the page last let in, and visited_ marks the pages whose values accept() writes
 * into the copy; Edit() then hands the copy back.
 */
#include "server/settings/ItemPropertySheet.h"

#include <QTabWidget>
#include <QVBoxLayout>

#include "platform/text/AnsiText.h"
#include "platform/ui/MessageBox.h"
#include "server/settings/ItemPropertySheetFields.h"
#include "server/settings/ItemPropertySheetMainPage.h"
#include "server/settings/ItemPropertySheetOptionsPage.h"

namespace kavo::settings {

using fields::Tr;

namespace {

// Both the tab positions and the indexes into visited_, so the addTab() order must match.
constexpr int kMainPage = 0;
constexpr int kOptionsPage = 1;

}  // namespace

ItemPropertySheet::ItemPropertySheet(const engine::TargetItem& item, ui::MessageBoxService& boxes,
                                     QWidget* owner)
    : QDialog(owner), item_(item), boxes_(boxes) {
    setObjectName(QStringLiteral("itemPropertySheet"));
    setWindowTitle(Tr("アイテムの設定"));

    main_ = new ItemPropertySheetMainPage;
    options_ = new ItemPropertySheetOptionsPage;
    main_->Open(item_);
    options_->Open(item_);

    pages_ = new QTabWidget(this);
    pages_->setObjectName(QStringLiteral("pages"));
    pages_->addTab(main_, Tr("メイン"));
    pages_->addTab(options_, Tr("オプション"));
    pages_->setCurrentIndex(kMainPage);
    // Connected only after the tabs are in place, because adding the first tab already emits
    // currentChanged.
    connect(pages_, &QTabWidget::currentChanged, this,
            [this](int to) { PageAboutToChange(shownPage_, to); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages_);
    fields::AddOkCancel(this, layout, "キャンセル");
}

ItemPropertySheet::~ItemPropertySheet() = default;

bool ItemPropertySheet::Edit(engine::TargetItem& item, ui::MessageBoxService& boxes,
                             QWidget* owner) {
    ItemPropertySheet sheet(item, boxes, owner);
    if (sheet.exec() != QDialog::Accepted || !sheet.applied()) {
        return false;
    }
    item = sheet.item();
    return true;
}

bool ItemPropertySheet::LeavePage(int index) {
    QWidget* page = index == kMainPage ? static_cast<QWidget*>(main_) : options_;
    std::optional<std::string> message =
        index == kMainPage ? main_->Leave(item_) : options_->Leave(item_);
    if (!message) {
        return true;
    }
    if (pages_->currentIndex() != index) {
        // The tab has already moved on: go back first, so the message stands over its page.
        reverting_ = true;
        // This emits currentChanged at once; reverting_ keeps PageAboutToChange() from checking
        // the page a second time.
        pages_->setCurrentIndex(index);
        reverting_ = false;
    }
    boxes_.Show(page, *message, text::FromUtf8("アイテムの設定"), ui::MB_ICONINFORMATION);
    return false;
}

// The signal comes after the tab has moved, so the page being left is known only from shownPage_.
// If it refuses, the target is not marked as visited.
void ItemPropertySheet::PageAboutToChange(int from, int to) {
    if (reverting_ || from == to) {
        return;
    }
    if (LeavePage(from)) {
        shownPage_ = to;
        visited_[to] = true;
    }
}

void ItemPropertySheet::accept() {
    // Only the shown page needs checking here, as another visited page was checked when it was
    // left. With the options page never opened, visited_ is {true, false} and only the main page
    // is applied.
    if (!LeavePage(shownPage_)) {
        return;
    }
    if (visited_[kMainPage]) {
        main_->Apply(item_);
        applied_ = true;
    }
    if (visited_[kOptionsPage]) {
        options_->Apply(item_);
        applied_ = true;
    }
    QDialog::accept();
}

}  // namespace kavo::settings
