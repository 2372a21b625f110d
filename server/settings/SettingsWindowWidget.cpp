/*
 * Shows the items in a table and turns menu commands, header clicks, double clicks and the Delete
 * key into work on the shared ItemList and settings. Code that changes the number of items has to
 * call RowCountChanged, since the model is told its row count; a change of content needs only
 * Redraw. Fetches are cancelled before their items are edited, removed or sorted. The constructor
 * stops an engine that is checking, and closeEvent starts it again, saves the placement and
 * reports the end, once per window.
 */
#include "server/settings/SettingsWindowWidget.h"

#include <QAction>
#include <QCloseEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableView>
#include <algorithm>

#include "common/UserFolder.h"
#include "server/engine/CheckEngine.h"
#include "server/engine/ItemList.h"
#include "server/engine/OskelSettings.h"
#include "server/settings/ItemListModel.h"
#include "server/settings/SettingsCommands.h"
#include "server/settings/SettingsMenu.h"
#include "server/settings/SettingsWindow.h"
#include "server/settings/WindowFetches.h"
#include "server/settings/WindowPlacement.h"

namespace kavo::settings {
namespace {

// Rows are selected whole, so the current cell gets no focus frame of its own.
class WholeRowDelegate final : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

  protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        // Only the focus bit is cleared; the selected state stays, so the row is still
        // highlighted.
        option->state &= ~QStyle::State_HasFocus;
    }
};

}  // namespace

SettingsWindowWidget::SettingsWindowWidget(SettingsWindowContext& context,
                                           std::atomic<bool>& sheetOpen, QWidget* parent)
    : QMainWindow(parent), context_(context), sheetOpen_(sheetOpen) {
    // The array has no initial values of its own. True makes the first click on each column sort
    // in ascending order.
    sortAscending_.fill(true);
    setObjectName(QStringLiteral("OskelSetting"));
    setWindowTitle(QString::fromUtf16(u"アイテムの設定"));
    setWindowIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    // Closing deletes the widget later, from the event loop, which is why its owner drops the
    // pointer on closed().
    setAttribute(Qt::WA_DeleteOnClose);
    // The stored column widths were made for a 9-point Japanese UI font, whose Latin letters and
    // digits are narrower than those of the desktop's usual Latin font.
    QFont small = font();
    small.setFamilies({QStringLiteral("Noto Sans CJK JP"), small.family()});
    small.setPointSize(9);
    // Has to precede CreateList, which takes the row height from the font the list inherits. The
    // former family stays second, as a fallback.
    setFont(small);

    const WindowPlacement placement = WindowPlacement::Read(context_.folder.GeneralSettingsFile());
    // move() counts the window frame and resize() does not; SavePlacement stores the rectangle in
    // the same terms.
    move(placement.rect.topLeft());
    resize(placement.rect.size());

    menu_ = new SettingsMenu(
        *menuBar(), [this](int id) { Execute(id); }, this);

    // The callbacks use model_, which exists only after CreateList, so no fetch may start before
    // that.
    WindowFetches::Context fetchContext{
        context_.items,
        context_.settings.values(),
        context_.clock,
        context_.fetchLimits,
        context_.addressCache,
        [this] { Redraw(); },
        [this](const engine::TargetItem& item, const std::filesystem::path& file,
               const std::string& headerText, const std::string& body) {
            context_.dialogs.showSource(ViewerPage{item, file, headerText, body}, this);
        },
        [this](const engine::TargetItem& item) { context_.dialogs.sourceFailed(item, this); }};
    fetches_ = new WindowFetches(std::move(fetchContext), this);

    CreateList();
    for (int i = 0; i < kItemColumnCount; ++i) {
        // The header has sections only once the model is set, so the widths follow CreateList. A
        // negative stored width becomes 0.
        list_->horizontalHeader()->resizeSection(i, std::max(placement.columnWidths[i], 0));
    }
    RowCountChanged();

    // An engine that is idle now is not marked, so closing the window will not start it.
    if (engine::CheckEngine* engine = RememberedEngine(); engine && engine->IsChecking()) {
        engineWasRunning_ = true;
        engine->Stop();
    }
    // Nothing is selected yet, so this greys the item menu from the start.
    UpdateMenu();
}

SettingsWindowWidget::~SettingsWindowWidget() = default;

void SettingsWindowWidget::CreateList() {
    list_ = new QTableView(this);
    list_->setObjectName(QStringLiteral("itemList"));
    model_ = new ItemListModel(
        context_.items,
        [this] { return context_.utcOffsetSeconds.value_or(engine::CurrentUtcOffsetSeconds()); },
        this);
    // setModel gives the view a new selection model, so the selectionChanged connection below must
    // be made after it.
    list_->setModel(model_);
    list_->setItemDelegate(new WholeRowDelegate(list_));
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setShowGrid(false);
    list_->setWordWrap(false);
    list_->setTabKeyNavigation(false);
    list_->setFrameShape(QFrame::StyledPanel);
    list_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);

    QHeaderView* rows = list_->verticalHeader();
    rows->hide();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    // A font height of 13 pixels gives rows of 17.
    rows->setDefaultSectionSize(list_->fontMetrics().height() + 4);
    QHeaderView* header = list_->horizontalHeader();
    header->setSectionsClickable(true);
    header->setHighlightSections(false);
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    connect(header, &QHeaderView::sectionClicked, this, &SettingsWindowWidget::SortByColumn);
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &SettingsWindowWidget::UpdateMenu);
    connect(list_, &QAbstractItemView::doubleClicked, this, &SettingsWindowWidget::DoubleClicked);
    // For a scroll area the position is relative to the viewport, not to the whole widget with its
    // header, so the viewport has to map it.
    connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        menu_->itemMenu()->popup(list_->viewport()->mapToGlobal(at));
    });
    // The focused list receives the key presses, so the Delete key has to be caught there.
    list_->installEventFilter(this);
    setCentralWidget(list_);
}

QAction* SettingsWindowWidget::action(int id) const {
    return menu_->action(id);
}

std::vector<int> SettingsWindowWidget::SelectedRows() const {
    std::vector<int> rows;
    // Qt gives the rows in no promised order. DeleteSelected and FirstSelectedItem depend on the
    // sort below.
    for (const QModelIndex& index : list_->selectionModel()->selectedRows()) {
        rows.push_back(index.row());
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Null when nothing is selected or the row lies beyond the end of the list; the commands test for
// it before they touch the item.
engine::TargetItemRef SettingsWindowWidget::FirstSelectedItem() const {
    const std::vector<int> rows = SelectedRows();
    if (rows.empty() || static_cast<std::size_t>(rows.front()) >= context_.items.size()) {
        return nullptr;
    }
    return context_.items[static_cast<std::size_t>(rows.front())];
}

void SettingsWindowWidget::UpdateMenu() {
    menu_->UpdateEnabled(static_cast<int>(SelectedRows().size()));
    menu_->SetDoubleClickChecked(context_.settings.values().dblClkOpenUrl);
}

void SettingsWindowWidget::RowCountChanged() {
    model_->SetRowCount(static_cast<int>(context_.items.size()));
    Redraw();
}

void SettingsWindowWidget::Redraw() {
    model_->Redraw();
}

engine::CheckEngine* SettingsWindowWidget::RememberedEngine() const {
    // Null when no engine is remembered and also when it is of another type, so callers have to
    // test the result.
    return dynamic_cast<engine::CheckEngine*>(context_.settings.Engine());
}

bool SettingsWindowWidget::ShowPropertySheet(engine::TargetItem& item) {
    // The flag belongs to the SettingsWindow, which answers IsPropertySheetShown from it, so it
    // stays set for as long as the modal sheet runs.
    sheetOpen_ = true;
    const bool ok = context_.dialogs.propertySheet(item, this);
    sheetOpen_ = false;
    return ok;
}

void SettingsWindowWidget::SortByColumn(int column) {
    if (column < 0 || column >= kItemColumnCount) {
        return;
    }
    fetches_->CancelAll();
    SortItems(context_.items, static_cast<ItemColumn>(column), sortAscending_[column]);
    // Each column keeps its own direction: two clicks on column 2 sort ascending and then
    // descending, and a first click on column 3 still sorts ascending.
    sortAscending_[column] = !sortAscending_[column];
    Redraw();
}

void SettingsWindowWidget::Execute(int id) {
    switch (id) {
        case command::NewItem:
            return NewItem();
        case command::AddFromFavorites:
            return AddFromFavorites();
        case command::SaveSettings:
            return Save();
        case command::ReloadSettings:
            return Reload();
        case command::Exit:
            // Goes through closeEvent, so the command takes the same steps as the close box.
            close();
            return;
        case command::SelectAll:
            list_->selectAll();
            return;
        case command::InvertSelection:
            return InvertSelection();
        case command::DeleteSelected:
            return DeleteSelected();
        case command::OpenPage:
            return Open(false);
        case command::OpenTarget:
            return Open(true);
        case command::EditItem:
            return EditItem();
        case command::FetchInfo:
            return FetchSelected(false);
        case command::ClearInfo:
            return ClearInfo();
        case command::CheckNow:
            return FetchSelected(true);
        case command::HeaderAndSource:
            return HeaderAndSource();
        case command::DoubleClickOpens:
            return ToggleDoubleClick();
        case command::GlobalSettings:
            return GlobalSettings();
        default:
            return;
    }
}

void SettingsWindowWidget::InvertSelection() {
    const int rows = model_->rowCount();
    // Without rows the lower corner would be row -1, which is not a valid index.
    if (rows == 0) {
        return;
    }
    // The range covers whole rows: 5 rows and 10 columns run from (0, 0) to (4, 9). Toggling it
    // with rows 1 and 3 selected leaves rows 0, 2 and 4 selected.
    const QItemSelection all(model_->index(0, 0), model_->index(rows - 1, kItemColumnCount - 1));
    list_->selectionModel()->select(all, QItemSelectionModel::Toggle);
}

bool SettingsWindowWidget::eventFilter(QObject* watched, QEvent* event) {
    // The event type is tested before the cast, which is valid only for key events. Returning true
    // keeps the key from the list.
    if (watched == list_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        DeleteSelected();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void SettingsWindowWidget::closeEvent(QCloseEvent* event) {
    // A second close event can arrive before the deferred deletion; it must not start the engine
    // or emit closed() again.
    if (closed_) {
        event->accept();
        return;
    }
    closed_ = true;
    // The window's own fetches end before the engine resumes its checks on the same items.
    fetches_->CancelAll();
    if (engine::CheckEngine* engine = RememberedEngine()) {
        // A setting of its own, unlike the time-out and proxy the engine was built with: the
        // user who turns https checks on expects the next checks to take them.
        engine->SetCheckHttps(context_.settings.values().checkHttps);
        if (engineWasRunning_) {
            engine->Start(false);
        }
    }
    // Done before closed() is emitted, while the window and its header still have their sizes.
    SavePlacement();
    event->accept();
    Q_EMIT closed();
}

void SettingsWindowWidget::SavePlacement() const {
    WindowPlacement placement;
    // The normal rectangle, also when the window is maximised or minimised: its position as the
    // frame's, as move() takes it.
    const QRect normal = normalGeometry().isValid() ? normalGeometry() : geometry();
    // The size of the frame's left and top edges. With the contents at (108, 130) and the frame at
    // (100, 100) it is (8, 30), so a normal rectangle at (208, 230) is stored at (200, 200).
    const QPoint frameOffset = geometry().topLeft() - pos();
    placement.rect = QRect(normal.topLeft() - frameOffset, normal.size());
    // In the plain state pos() and size() are exactly what move() and resize() take back, so no
    // frame arithmetic is needed.
    if (windowState() == Qt::WindowNoState) {
        placement.rect = QRect(pos(), size());
    }
    for (int i = 0; i < kItemColumnCount; ++i) {
        placement.columnWidths[i] = list_->horizontalHeader()->sectionSize(i);
    }
    placement.Write(context_.folder.GeneralSettingsFile());
}

}  // namespace kavo::settings
