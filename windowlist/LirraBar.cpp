/*
 * Shows the listed browser windows as items in a bar and connects its own browser window with the
 * shared WindowList. Attach subscribes to the browser's events and starts two timers, one to enter
 * the window in the list and one to find and hook the page's window. Browser events then update
 * the list, and the list's changes come back as bar messages that resize, redraw or select items.
 * A click or Ctrl+Shift ends in ActivateItem, which may hide this window and bring another to the
 * front.
 */
#include "windowlist/LirraBar.h"

#include <QApplication>
#include <QKeyEvent>
#include <QListView>
#include <QScrollBar>
#include <algorithm>
#include <functional>

#include "platform/browser/ContentWindow.h"
#include "platform/browser/band/BandInterfaces.h"
#include "platform/com/FunctionEventSink.h"
#include "platform/com/IgnoreFailure.h"
#include "platform/text/AnsiText.h"
#include "windowlist/PageHook.h"
#include "windowlist/PellisIds.h"
#include "windowlist/WindowList.h"
#include "windowlist/WindowListModel.h"
#include "windowlist/WindowPlacement.h"

namespace kavo::windowlist {
namespace {

using browser::DWebBrowserEvents2;

// Two interface pointers to one COM object can differ, but a query for IUnknown gives the same
// pointer each time, so these results can be compared. Null stands for no object or a failed
// query.
com::IUnknown* IdentityOf(com::IUnknown* object) {
    com::IUnknown* identity = nullptr;
    if (object == nullptr ||
        object->QueryInterface(com::IUnknown::iid, reinterpret_cast<void**>(&identity)) !=
            com::S_OK) {
        return nullptr;
    }
    identity->Release();  // only compared, never used
    return identity;
}

// A zero lParam becomes a null rectangle.
const ScreenRect* RectParam(std::intptr_t lParam) {
    return reinterpret_cast<const ScreenRect*>(lParam);
}

}  // namespace

LirraBar::LirraBar(QWidget* siteWindow)
    : QWidget(siteWindow), list_(new QListView(this)), model_(new WindowListModel(this)) {
    browser::SetWindowClass(this, kBarWindowClass);
    // Right clicks go up to the bar's site, which shows the bar's commands.
    setContextMenuPolicy(Qt::NoContextMenu);
    browser::SetWindowClass(list_, kListControlClass);
    list_->setProperty("controlId", kListControlId);
    list_->setContextMenuPolicy(Qt::NoContextMenu);
    list_->viewport()->setContextMenuPolicy(Qt::NoContextMenu);
    list_->setViewMode(QListView::ListMode);
    list_->setFlow(QListView::LeftToRight);
    list_->setWrapping(true);
    list_->setIconSize(QSize(16, 16));
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setUniformItemSizes(true);
    list_->setModel(model_);
    // Keys typed in the list go through eventFilter, which hands them to the page.
    list_->installEventFilter(this);
    // The bar may be created when windows are already listed; later changes arrive as
    // kSetCountMessage.
    model_->SetCount(WindowList::Instance().Count());
    list_->setGeometry(rect());
    FitItems();
    // This reacts to real clicks only. A selection made by Select does not emit clicked and so
    // activates nothing.
    QObject::connect(list_, &QListView::clicked, this, [this] { OnItemClicked(); });

    // Registration runs once, after control has returned to the event loop, so the call that
    // started it finishes first.
    registration_.setSingleShot(true);
    registration_.setInterval(1);
    QObject::connect(&registration_, &QTimer::timeout, this, [this] { Register(); });
    // This timer repeats, because the page's window may not exist yet; HookPageWindow stops it.
    pageHook_.setInterval(100);
    QObject::connect(&pageHook_, &QTimer::timeout, this, [this] { HookPageWindow(); });
}

LirraBar::~LirraBar() {
    Detach();
}

QWidget* LirraBar::TopLevel() const {
    return TopLevelOf(browser_.Get());
}

// Detaching first keeps the bar to one browser and one subscription. A null browser leaves it
// detached.
void LirraBar::Attach(browser::IWebBrowser2* browser) {
    Detach();
    if (browser == nullptr) {
        return;
    }
    browser_ = com::ComPtr<browser::IWebBrowser2>(browser);
    com::ComPtr<com::IConnectionPointContainer> container;
    if (browser->QueryInterface(com::IConnectionPointContainer::iid,
                                container.ReleaseAndGetVoidAddress()) == com::S_OK &&
        container->FindConnectionPoint(DWebBrowserEvents2::iid, point_.GetAddressOf()) ==
            com::S_OK) {
        // The connection point holds its own reference to the sink, which can thus outlive the
        // bar; events that come later find a null pointer and are dropped.
        QPointer<LirraBar> self(this);
        auto sink = com::MakeComObject<com::FunctionEventSink>(
            DWebBrowserEvents2::iid,
            [self](com::DISPID id, const std::vector<com::Variant*>& args) {
                if (self) {
                    self->OnBrowserEvent(id, args);
                }
            });
        if (point_->Advise(static_cast<com::IDispatch*>(sink.Get()), &cookie_) != com::S_OK) {
            // Zero means no subscription, so Detach will not try to end one. The bar still goes on
            // to register and to hook the page.
            cookie_ = 0;
        }
    }
    registration_.start();
    pageHook_.start();
}

// May run at any time and repeatedly, as each step checks or resets its own state. Both timers
// stop first so that neither fires on a bar without a browser.
void LirraBar::Detach() {
    registration_.stop();
    pageHook_.stop();
    if (page_ != nullptr) {
        UnhookPage(page_);
    }
    page_ = nullptr;
    if (point_ && cookie_ != 0) {
        IgnoreFailure(point_->Unadvise(cookie_), "the bar stops listening either way");
    }
    cookie_ = 0;
    point_ = nullptr;
    browser_ = nullptr;
}

// Inner frames raise navigation events too. Comparing identities lets only the browser's own top
// frame change the loading state.
bool LirraBar::IsOwnBrowser(const com::Variant* frame) const {
    const com::Variant value = frame->Deref();
    return browser_ && IdentityOf(value.UnknownValue()) == IdentityOf(browser_.Get());
}

void LirraBar::OnBrowserEvent(com::DISPID id, const std::vector<com::Variant*>& args) {
    WindowList& list = WindowList::Instance();
    switch (id) {
        case DWebBrowserEvents2::kBeforeNavigate2:
            if (!args.empty() && IsOwnBrowser(args[0])) {
                list.SetState(Handle(), PageState::Loading);
            }
            break;
        case DWebBrowserEvents2::kDocumentComplete:
            if (!args.empty() && IsOwnBrowser(args[0])) {
                list.SetState(Handle(), PageState::Loaded);
            }
            break;
        case DWebBrowserEvents2::kTitleChange:
            if (!args.empty()) {
                list.SetTitle(Handle(), text::WideToAnsi(args[0]->Deref().BstrValue().Value()));
            }
            break;
        case DWebBrowserEvents2::kOnQuit:
            if (point_ && cookie_ != 0) {
                IgnoreFailure(point_->Unadvise(cookie_), "the browser is going away");
            }
            // With the cookie cleared, a later Detach does not unsubscribe a second time.
            cookie_ = 0;
            list.Unregister(Handle());
            break;
        default:
            break;
    }
}

void LirraBar::Register() {
    registration_.stop();
    std::int32_t toolbar = 0;
    // A toolbar value of 0 marks a window opened without one.
    if (!browser_ || browser_->get_ToolBar(&toolbar) != com::S_OK || toolbar == 0) {
        return;  // pop-up windows are not listed
    }
    WindowList& list = WindowList::Instance();
    // This must be asked before Register, which would make the answer true for new windows as
    // well.
    const bool listedBefore = list.IsListed(Handle());
    if (list.Register(Handle(), browser_.Get()) && list.ListMode()) {
        if (listedBefore) {
            // A bar shown again in a window that is not in front: it stays out of sight.
            HideWindow(TopLevel());
            list.BringActiveToFront();
        } else {
            // A window the user has just opened is what they want to see.
            list.TakeFront(Handle());
        }
    }
}

void LirraBar::HookPageWindow() {
    QWidget* top = TopLevel();
    QWidget* page =
        top != nullptr ? browser::FindDescendant(top, browser::kContentWindowClass) : nullptr;
    // The timer keeps running, so the search is repeated 100 ms later.
    if (page == nullptr) {
        return;
    }
    // page_ is set only when this bar placed the hook itself, so Detach does not remove a hook
    // that belongs to another bar.
    if (!IsPageHooked(page) && HookPage(page, Handle())) {
        page_ = page;
    }
    pageHook_.stop();
}

void LirraBar::OnBarMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
    switch (message) {
        case kPageCharMessage:
            break;
        case kPageKeyDownMessage:
            SwitchByKey(wParam, lParam);
            break;
        case kPageGoneMessage:
            // The widget is gone, so the pointer is dropped before Detach could use it, and the
            // timer starts again to find the page that follows.
            page_ = nullptr;
            pageHook_.start();
            break;
        case kShowAtMessage:
            ShowWindowAt(TopLevel(), RectParam(lParam));
            list_->setFocus();
            if (const std::vector<int> selected = SelectedItems(); !selected.empty()) {
                list_->scrollTo(model_->index(selected.front()));
            }
            break;
        case kSetCountMessage:
            model_->SetCount(static_cast<int>(wParam));
            // The item width depends on the count, so it is worked out again.
            FitItems();
            break;
        case kRedrawMessage:
            model_->Redraw();
            list_->viewport()->update();
            break;
        case kQuitMessage:
            if (browser_) {
                IgnoreFailure(browser_->Quit(), "a window that does not close stays in the list");
            }
            break;
        case kSelectMessage:
            Select(static_cast<int>(wParam));
            break;
        case kRestoreHideBarMessage:
            ShowWindowAt(TopLevel(), RectParam(lParam));
            if (browser_) {
                // After its window is shown again, the bar asks the browser to hide it, naming
                // itself by its class id.
                IgnoreFailure(
                    browser_->ShowBrowserBar(com::Variant(com::GuidToU16String(CLSID_Lirra)),
                                             com::Variant(false), com::Variant()),
                    "the bar stays when the browser keeps it");
            }
            break;
        default:
            break;
    }
}

std::vector<int> LirraBar::SelectedItems() const {
    std::vector<int> rows;
    for (const QModelIndex& index : list_->selectionModel()->selectedIndexes()) {
        rows.push_back(index.row());
    }
    // Qt promises no order for selected indexes. Callers take front() as the lowest row, so the
    // sorting is needed.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void LirraBar::Select(int index) {
    list_->clearSelection();
    const QModelIndex item = model_->index(index);
    // An index outside the list leaves nothing selected, since the old selection was cleared
    // above.
    if (item.isValid()) {
        list_->selectionModel()->setCurrentIndex(item, QItemSelectionModel::ClearAndSelect);
        list_->setFocus();
        list_->scrollTo(item);
    }
}

void LirraBar::OnItemClicked() {
    const std::vector<int> selected = SelectedItems();
    if (!selected.empty()) {
        ActivateItem(selected.front());
    }
}

void LirraBar::ActivateItem(int index) {
    WindowList& list = WindowList::Instance();
    QWidget* top = TopLevel();
    // The place is measured before Activate, while this window is still where the user sees it,
    // and is passed on with the request. Without a window it is all zeros.
    const ScreenRect here = top != nullptr ? RectOf(top) : ScreenRect{};
    if (list.Activate(Handle(), index, here) && list.ListMode()) {
        HideWindow(TopLevel());
        list.BringActiveToFront();
    }
}

void LirraBar::SwitchByKey(std::uintptr_t virtualKey, std::intptr_t keyParam) {
    // Only Shift pressed while Ctrl is held switches windows.
    if (virtualKey != VK_SHIFT || (keyParam & kControlHeldBit) == 0) {
        return;
    }
    const int count = WindowList::Instance().Count();
    // An empty list must end here, because the count is the divisor below.
    if (count == 0) {
        return;
    }
    const std::vector<int> selected = SelectedItems();
    const int start = selected.empty() ? 0 : selected.front();
    const bool next = ScanCodeOf(keyParam) == kRightShiftScanCode;
    // Right Shift goes forward and left Shift back, both wrapping round. With 4 windows, forward
    // from 3 gives 4 % 4 = 0, and back from 0 gives 3 % 4 = 3. Adding the count keeps the value
    // from going negative.
    ActivateItem(next ? (start + 1) % count : (start + count - 1) % count);
}

void LirraBar::EndListModeHere() {
    WindowList& list = WindowList::Instance();
    if (list.ListMode()) {
        list.EndListMode(Handle());
        // The null rectangle means that no new place is given for the window.
        ShowWindowAt(TopLevel(), nullptr);
    }
}

void LirraBar::RegisterAgain() {
    // Without a browser there is nothing to register, so the timer stays off.
    if (browser_) {
        registration_.start();
    }
}

void LirraBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    list_->setGeometry(rect());
    FitItems();
}

// Shares the row's width among the items, within limits. With 982 pixels left, 4 items get 245
// each, 2 items would get 491 and are held at 360, and 10 would get 98 and are raised to 120.
void LirraBar::FitItems() {
    constexpr int kNarrowest = 120;  // below this the bar wraps into more rows instead
    constexpr int kWidest = 360;
    // An empty model counts as one item, which avoids a division by zero.
    const int count = std::max(model_->rowCount(), 1);
    // Room for the scroll bar is kept, so that sizing the items never makes it appear.
    const int width =
        std::max(list_->contentsRect().width() - list_->verticalScrollBar()->sizeHint().width() - 2,
                 kNarrowest);
    const int each = std::clamp(width / count, kNarrowest, kWidest);
    // The taller of icon and text decides the height, with 4 pixels to spare.
    const int height = std::max(list_->iconSize().height(), list_->fontMetrics().height()) + 4;
    model_->SetItemSize(QSize(each, height));
}

// The list keeps no keys while there is a page: focus moves to the page, and a key press other
// than Ctrl+Shift is repeated there.
bool LirraBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched != list_ || event->type() != QEvent::KeyPress) {
        return QWidget::eventFilter(watched, event);
    }
    const auto* key = static_cast<const QKeyEvent*>(event);
    QWidget* top = TopLevel();
    QWidget* page =
        top != nullptr ? browser::FindDescendant(top, browser::kContentWindowClass) : nullptr;
    if (page != nullptr) {
        page->setFocus();
    }
    if (key->key() == Qt::Key_Shift && key->modifiers().testFlag(Qt::ControlModifier)) {
        SwitchByKey(browser::VirtualKeyOf(key->key()), KeyParamOf(*key));
        return true;
    }
    if (page != nullptr) {
        // The page gets a copy, because the original event belongs to Qt's delivery to the list.
        // sendEvent returns after the page has handled it, so a local object is enough.
        QKeyEvent again(key->type(), key->key(), key->modifiers(), key->nativeScanCode(),
                        key->nativeVirtualKey(), key->nativeModifiers(), key->text(),
                        key->isAutoRepeat(), static_cast<quint16>(key->count()));
        QApplication::sendEvent(page, &again);
        return true;
    }
    // Without a page the list handles the key itself.
    return false;
}

}  // namespace kavo::windowlist
