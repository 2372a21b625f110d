/*
 * Shows a list of addresses and returns the one the user picks. Fill chooses the links to show,
 * SortByColumn reorders them and ShowList rebuilds the rows, so that row i stands for shown_[i];
 * Pick depends on that match. Run wraps this in a modal call and gives nothing when the dialog is
 * cancelled.
 */
#include "toolbar/pagetools/LinkListDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>

#include "platform/inet/Url.h"
#include "platform/text/AnsiText.h"
#include "platform/text/MbcsString.h"
#include "platform/ui/DialogItems.h"

namespace kavo::pagetools {

namespace {

constexpr std::size_t kMaxHostBytes = 199;

// Process-wide: starts descending, so that the first click on the column sorts ascending.
std::atomic<bool> g_ascending{false};

// Byte order of the ANSI text, a double-byte character compared as its two bytes.
bool ByteLess(const std::string& a, const std::string& b) {
    // Where char is signed, a byte such as 0x83 would be negative and sort before "A"; as unsigned
    // it is 131 and comes after 65.
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    });
}

}  // namespace

std::string LinkHost(const std::string& url) {
    // An address that cannot be split gives an empty host. If that is the page's own address, the
    // check box keeps just the links that have no host either.
    const std::optional<inet::UrlParts> parts = inet::CrackUrl(url);
    return parts ? text::CutAnsi(parts->host, kMaxHostBytes) : std::string();
}

CLinkListDialog::CLinkListDialog(QWidget* owner, std::vector<std::string> links,
                                 std::string location)
    : QDialog(owner),
      links_(std::move(links)),
      locationHost_(LinkHost(location)),
      list_(new QTreeWidget(this)),
      sameHost_(new QCheckBox(this)) {
    setObjectName(QStringLiteral("LinkListDialog"));
    setWindowTitle(
        QStringLiteral("ダブルクリックで選択されているリンクを開く "
                       "（Shiftキー押しながらで新しいウインドウで開く）"));
    ui::SetDialogItemId(list_, kLinkListId);
    ui::SetDialogItemId(sameHost_, kSameHostBoxId);
    list_->setColumnCount(1);
    list_->setHeaderLabels({QStringLiteral("URL")});
    list_->setColumnWidth(0, kLinkColumnWidth);
    list_->setRootIsDecorated(false);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setAllColumnsShowFocus(true);
    // The header reports clicks only for clickable sections; without this the list could not be
    // sorted.
    list_->header()->setSectionsClickable(true);
    list_->header()->setStretchLastSection(false);
    sameHost_->setText(QStringLiteral("現在のページと同一ホストのURLのみ表示する"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list_);
    layout->addWidget(sameHost_);
    resize(kLinkColumnWidth + 40, 300);

    // The clicked signal comes from the user's click, not from setChecked, so code that sets the
    // box does not refill the list.
    connect(sameHost_, &QCheckBox::clicked, this, [this] { Fill(); });
    connect(list_->header(), &QHeaderView::sectionClicked, this, [this] { SortByColumn(); });
    connect(list_, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item) { Pick(item); });
    Fill();
}

// Starts from links_ each time, so changing the check box also brings back the order in which the
// links were passed in.
void CLinkListDialog::Fill() {
    shown_.clear();
    const bool sameHost = sameHost_->isChecked();
    for (const std::string& link : links_) {
        if (!sameHost || LinkHost(link) == locationHost_) {
            shown_.push_back(link);
        }
    }
    ShowList();
}

void CLinkListDialog::SortByColumn() {
    // The direction outlives the dialog: the first click in the process sorts ascending, the
    // second descending, and a dialog opened afterwards goes on with ascending.
    const bool ascending = !g_ascending.load();
    g_ascending = ascending;
    std::stable_sort(shown_.begin(), shown_.end(),
                     [ascending](const std::string& a, const std::string& b) {
                         // Descending swaps the arguments instead of negating the result, because
                         // a comparison that is true for equal texts is not allowed in a sort.
                         return ascending ? ByteLess(a, b) : ByteLess(b, a);
                     });
    ShowList();
}

void CLinkListDialog::ShowList() {
    list_->clear();
    for (const std::string& link : shown_) {
        list_->addTopLevelItem(new QTreeWidgetItem(QStringList{text::AnsiToQString(link)}));
    }
}

std::vector<std::string> CLinkListDialog::Shown() const {
    return shown_;
}

void CLinkListDialog::Pick(QTreeWidgetItem* item) {
    // The row index leads back to the ANSI text in shown_, so the address is not converted back
    // from the displayed text. A null or foreign item gives -1 and picks nothing.
    const int index = item == nullptr ? -1 : list_->indexOfTopLevelItem(item);
    if (index < 0 || static_cast<std::size_t>(index) >= shown_.size()) {
        return;
    }
    const bool shift = (QApplication::keyboardModifiers() & Qt::ShiftModifier) != 0;
    choice_ =
        LinkChoice{text::CutAnsi(shown_[static_cast<std::size_t>(index)], kMaxLinkBytes), shift};
    accept();
}

void CLinkListDialog::keyPressEvent(QKeyEvent* event) {
    // Both Enter keys are kept from QDialog, which would press a default button. Without a
    // selection they do nothing and the dialog stays open; other keys, such as Escape, keep their
    // usual effect.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        const QList<QTreeWidgetItem*> selected = list_->selectedItems();
        if (!selected.isEmpty()) {
            Pick(selected.front());
        }
        return;
    }
    QDialog::keyPressEvent(event);
}

std::optional<LinkChoice> CLinkListDialog::Run(std::vector<std::string> links,
                                               std::string location) {
    CLinkListDialog dialog(QApplication::activeWindow(), std::move(links), std::move(location));
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    // The choice is copied into the return value before the local dialog is destroyed.
    return dialog.Choice();
}

}  // namespace kavo::pagetools
