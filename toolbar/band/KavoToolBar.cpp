/*
 * Builds the toolbar's child widgets and units and routes signals, timer ticks, posted messages
 * and content reports through HandleMessage, which picks the action by message number. Create has
 * to succeed before the toolbar is used, and its later steps rely on what earlier ones made.
 * SetBrowser connects the event sink and starts a timer that polls until the browser's content
 * window can be hooked; the loss of that window starts the timer again. The status picture rises
 * at once but falls through OnKavoEvent, after the checker has settled.
 */
#include "toolbar/band/KavoToolBar.h"

#include <QComboBox>
#include <QResizeEvent>
#include <QToolButton>
#include <algorithm>
#include <atomic>
#include <utility>

#include "common/UserFolder.h"
#include "interfaces/IUpdateChecker.h"
#include "platform/browser/ContentWindow.h"
#include "platform/browser/Window.h"
#include "platform/com/IgnoreFailure.h"
#include "platform/regexp/RegExp.h"
#include "platform/text/AnsiText.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Services.h"
#include "platform/ui/System.h"
#include "platform/ui/WindowFinder.h"
#include "toolbar/band/BrowserEventSink.h"
#include "toolbar/band/BrowserSwitches.h"
#include "toolbar/band/CheckerCommands.h"
#include "toolbar/band/CheckerConnection.h"
#include "toolbar/band/ComboModes.h"
#include "toolbar/band/ContentWindowHook.h"
#include "toolbar/band/FailureNote.h"
#include "toolbar/band/Menu207.h"
#include "toolbar/band/MouseGestures.h"
#include "toolbar/band/RefererRule.h"
#include "toolbar/band/StatusImages.h"
#include "toolbar/band/ToolBarMessages.h"
#include "toolbar/band/ToolBarToggles.h"
#include "toolbar/band/TovelModule.h"
#include "toolbar/band/TovelProcess.h"
#include "toolbar/band/UpdateItemCombo.h"

namespace kavo::tovel {
namespace {

// Without a search bar part its place is an empty child of no width.
class EmptySearchBar final : public SearchBarPort {
  public:
    // The toolbar owns the widget as its Qt child, so this object does not delete it. Widget() has
    // to be non-null for Create to accept the part.
    explicit EmptySearchBar(QWidget* toolbar) : widget_(new QWidget(toolbar)) {}
    QWidget* Widget() override { return widget_; }
    int TotalWidth() const override { return 0; }
    void SetBrowser(browser::IWebBrowser2*) override {}
    void SetPopupIndicator(bool) override {}

  private:
    QWidget* widget_;
};

// The target names of new-window navigations: a process-wide counter from the tick count of
// its first use.
std::uint32_t NextWindowNumber() {
    // Starting from the tick count makes it unlikely that two processes hand out the same name,
    // which could send a page into an existing window. The atomic keeps numbers distinct between
    // threads.
    static std::atomic<std::uint32_t> counter{ui::TickCount()};
    return counter.fetch_add(1);
}

}  // namespace

// A client width of 800 with a 40 wide button and a 200 wide search bar leaves 560, which is then
// held between the two limits. In a very narrow window the rest can be negative and the minimum
// applies, so the parts run past the right edge.
int ComboWidth(int clientWidth, int buttonWidth, int searchBarWidth) {
    return std::clamp(clientWidth - buttonWidth - searchBarWidth, kComboMinWidth, kComboMaxWidth);
}

// The parameter has been moved from by the time menu_ is built, so menu_ reads the member; parts_
// must stay declared before menu_.
CKavoToolBar::CKavoToolBar(QWidget* host, ToolBarParts parts)
    : QWidget(host), parts_(std::move(parts)), menu_(*this, parts_.menus) {
    browser::SetWindowClass(this, QString::fromLatin1(kToolBarWindowClass));
    setFocusPolicy(Qt::TabFocus);
    setAutoFillBackground(false);
    contentTimer_.setInterval(kContentSearchPeriodMs);
    // The tick goes through HandleMessage, so a handler added for WM_TIMER sees it as well.
    connect(&contentTimer_, &QTimer::timeout, this,
            [this] { HandleMessage(WM_TIMER, kContentSearchTimer, 0); });
}

// The browser goes first, while the event receivers and the search bar still exist. The units and
// combo modes refer to this toolbar, so they are destroyed before its members and child widgets.
CKavoToolBar::~CKavoToolBar() {
    SetBrowser(nullptr);
    units_.clear();
    comboModes_.reset();
}

std::filesystem::path CKavoToolBar::SettingsFile() const {
    return TovelUserFolder().GeneralSettingsFile();
}

// A false return leaves a half-built toolbar that the caller deletes. Layout, SetBrowser and the
// destructor cope with that state by testing for the parts they need.
bool CKavoToolBar::Create() {
    // 1. The per-user folder.
    if (!TovelUserFolder().Prepare()) {
        ui::ShowMessageBox(
            this,
            text::WideToAnsi(u"Tovelのデフォルト設定をDefaultフォルダよりコピーできませんでした。\n"
                             u"Defaultフォルダ内のファイルはTovelの起動に必要です。"),
            text::WideToAnsi(u"Tovel起動エラー"), ui::MB_ICONINFORMATION | ui::MB_OK);
        return false;
    }
    // 2. The checker and its events.
    checker_ = parts_.checker ? parts_.checker(*this) : CheckerConnection::Connect(this);
    if (!checker_ || Checker() == nullptr) {
        return false;
    }
    // 3. The regular-expression object.
    try {
        // A throw is turned into an empty pointer, so one test below covers both ways of failing.
        regexp_ = regexp::CreateRegExp();
    } catch (const std::exception&) {
        regexp_.reset();
    }
    if (!regexp_) {
        return false;
    }
    // 4. The settings (the filter list of step 5 is the filter unit's, attached below).
    settings_ = ToolBarSettings::Read(SettingsFile());
    TovelProcess().dialogSuppression = settings_.killDialog;

    // 6, 7. The status button, showing the checker's state; a click anywhere on it asks for the
    // main menu.
    std::int32_t status = 0;
    // When the checker does not answer, the picture keeps the member's initial value.
    if (Checker()->get_DisplayStatus(&status) == com::S_OK) {
        statusImage_ = status;
    }
    statusButton_ = new QToolButton(this);
    statusButton_->setObjectName(QStringLiteral("statusButton"));
    statusButton_->setAutoRaise(true);
    statusButton_->setIconSize(QSize(kStatusImageWidth, kStatusImageHeight));
    statusButton_->setIcon(StatusImage(statusImage_));
    statusButton_->setToolTip(StatusTip(statusImage_));
    // Without focus of its own, a click on the button does not take the keyboard from the combo
    // box.
    statusButton_->setFocusPolicy(Qt::NoFocus);
    statusButton_->setProperty("kavoCommand", kStatusButtonCommand);
    // Connected to the press, not the click, so the menu opens as soon as the button goes down.
    connect(statusButton_, &QToolButton::pressed, this,
            [this] { HandleMessage(WM_NOTIFY, kStatusButtonCommand, TBN_DROPDOWN); });

    // 8. The combo box.
    combo_ = new CKavoCombo(this);
    combo_->setToolTip(
        QStringLiteral(u"検索語、監視ページの名前、ダウンロードするアドレスを入力して Enter\n"
                       u"▼でページの一覧 (Shift で検索履歴、Ctrl でスクリプト)"));
    combo_->setObjectName(QStringLiteral("combo"));
    comboModes_ = std::make_unique<ComboModes>(*this, *combo_);

    // 9. The search bar.
    searchBar_ =
        parts_.searchBar ? parts_.searchBar(*this) : std::make_unique<EmptySearchBar>(this);
    if (!searchBar_ || searchBar_->Widget() == nullptr) {
        return false;
    }
    // Unit factories are given this toolbar, so they run once the checker, settings, combo box and
    // search bar are there.
    if (!AttachUnits()) {
        return false;
    }
    // 10. The current search words, each followed by a space.
    std::string words;
    for (const std::string& word : searchBar_->CurrentWords()) {
        words += word + ' ';
    }
    // The words "foo" and "bar" give "foo bar ", ready for another word to be typed. With no words
    // the edit field is left alone.
    if (!words.empty()) {
        combo_->setEditText(text::AnsiToQString(words));
    }
    // 11. The pop-up indicator.
    searchBar_->SetPopupIndicator(settings_.denyAds);
    // 12. Scheduled checking.
    if (settings_.useChecker) {
        // A failure here is noted and the toolbar still comes up.
        NoteIfFailed(Checker()->StartCheck(), "the update checker did not start its checks");
    }
    // Other programs reach the toolbar window by its class, with the registered message only:
    // the menu commands and the content window's reports stay this process's own.
    announced_ = std::make_unique<ui::AnnouncedWindow>(
        kToolBarWindowClass,
        [self = QPointer<CKavoToolBar>(this)](std::uint32_t msg, std::uintptr_t w,
                                              std::intptr_t l) -> std::intptr_t {
            // The callback may outlive the toolbar, hence the QPointer. Any message but the
            // registered one is answered with 0 and goes no further.
            if (self == nullptr || msg != TovelProcess().temporaryOffMessage) {
                return 0;
            }
            return self->HandleMessage(msg, w, l);
        });
    // The status button is drawn by the toolbar itself, not a window of its own: kept last among
    // the children so that the combo box leads the chain of first children (focus checks).
    statusButton_->raise();
    // Resizes that came before the children existed were skipped by Layout, so the first full
    // placement is done here.
    Layout();
    return true;
}

// Attaches the built-in units first, then gestures, page tools and further units. The first
// factory to return null ends the run and makes Create fail; units attached so far remain in
// units_ until the toolbar is destroyed.
bool CKavoToolBar::AttachUnits() {
    const auto attach = [this](const ToolBarUnitFactory& factory) {
        std::unique_ptr<ToolBarUnit> unit = factory(*this);
        if (!unit) {
            return false;
        }
        units_.push_back(std::move(unit));
        return true;
    };
    for (ToolBarUnitFactory own :
         {&MakeCheckerCommands, &MakeBrowserSwitches, &MakeToolBarToggles, &MakeRefererRule}) {
        if (!attach(own)) {
            return false;
        }
    }
    // A supplied gesture factory replaces the built-in one; it is not added to it.
    if (!attach(parts_.gestures ? parts_.gestures : ToolBarUnitFactory(&MakeMouseGestures))) {
        return false;
    }
    for (const ToolBarUnitFactory& factory : parts_.pageTools) {
        // An empty factory is skipped and is no failure, unlike a factory that returns null.
        if (factory && !attach(factory)) {
            return false;
        }
    }
    for (const ToolBarUnitFactory& factory : parts_.units) {
        if (factory && !attach(factory)) {
            return false;
        }
    }
    return true;
}

void CKavoToolBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The size is packed as WM_SIZE expects, although Layout reads the widget's own width.
    HandleMessage(WM_SIZE, 0, MakePointParam(event->size().width(), event->size().height()));
}

// Places the three parts from left to right without gaps: with a 40 wide button and a 560 wide
// combo box, the search bar starts at 600. Resizes can arrive while Create is still running, which
// the null tests allow for.
void CKavoToolBar::Layout() {
    if (statusButton_ == nullptr || combo_ == nullptr || !searchBar_) {
        return;
    }
    const int buttonWidth = statusButton_->sizeHint().width();
    statusButton_->setGeometry(0, 0, buttonWidth, kToolBarHeight);
    const int searchWidth = searchBar_->TotalWidth();
    const int comboWidth = ComboWidth(width(), buttonWidth, searchWidth);
    combo_->setGeometry(buttonWidth, 0, comboWidth, kToolBarHeight);
    searchBar_->Widget()->setGeometry(buttonWidth + comboWidth, 0, searchWidth, kToolBarHeight);
}

// One handler per message: a second registration replaces the first. Handlers are reached just for
// messages that HandleMessage does not finish itself.
void CKavoToolBar::AddMessageHandler(std::uint32_t message, MessageHandler handler) {
    messageHandlers_[message] = std::move(handler);
}

// A case that returns has dealt with the message; one that breaks passes it on to the added
// handlers. For right clicks a non-zero result makes the content hook swallow the event.
std::intptr_t CKavoToolBar::HandleMessage(std::uint32_t message, std::uintptr_t wParam,
                                          std::intptr_t lParam) {
    switch (message) {
        case WM_SIZE:
            Layout();
            return 0;
        case WM_TIMER:
            if (wParam == kContentSearchTimer) {
                OnContentSearchTimer();
            }
            break;
        case WM_NOTIFY:
            // lParam is cut back to 32 bits, the width of the notification code, so that the
            // widening on the way here cannot upset the comparison.
            if (wParam == kStatusButtonCommand &&
                static_cast<std::uint32_t>(lParam) == TBN_DROPDOWN) {
                ShowMainMenu();
                return 0;
            }
            break;
        case WM_COMMAND:
            // The high word tells the kinds apart. A wParam of 0x0000012C has high word 0 and runs
            // command 0x12C (300); other high words are combo box notifications, and those not
            // named here are ignored.
            if ((wParam >> 16) == CBN_DROPDOWN) {
                comboModes_->OnDropDown();
            } else if ((wParam >> 16) == CBN_CLOSEUP) {
                comboModes_->OnCloseUp();
            } else if ((wParam >> 16) == 0) {
                IgnoreFailure(menu_.Dispatch(static_cast<std::uint32_t>(wParam & 0xFFFF)),
                              "a command no unit has does nothing");
            }
            return 0;
        case KM_UPDATESTATUS:
            OnUpdateStatus(static_cast<int>(wParam));
            return 0;
        case KM_KAVOEVENT:
            OnKavoEvent(wParam, lParam);
            return 0;
        case WM_CONTEXTMENU:
            if (combo_ != nullptr &&
                wParam == static_cast<std::uintptr_t>(browser::HandleOf(combo_))) {
                comboModes_->OnContextMenu();
            }
            return 0;
        case KM_CONTENT_DESTROYED:
            // The hook has already dropped its record, so the search for the next content window
            // can begin.
            contentTimer_.start();
            Q_EMIT contentReport(message, wParam, lParam);
            return 0;
        case KM_CONTENT_RBUTTONDOWN:
        case KM_CONTENT_RBUTTONUP:
        case KM_CONTENT_LBUTTONDOWN:
        case KM_CONTENT_LBUTTONUP:
        case KM_CONTENT_KEYUP:
        case KM_CONTENT_KEYDOWN:
        case KM_CONTENT_CHAR: {
            // The signal goes out whatever the answer was, and its listeners cannot change the
            // result. For posted keys and left clicks the result is dropped, as the page has had
            // them by then.
            const bool consumed = events_.OnContentInput(message, wParam, lParam);
            Q_EMIT contentReport(message, wParam, lParam);
            return consumed ? 1 : 0;
        }
        default:
            // The test for 0 keeps a message 0 from matching while no number has been registered.
            if (message != 0 && message == TovelProcess().temporaryOffMessage) {
                page_.temporaryOffStamp = static_cast<std::uint32_t>(wParam);
                return 0;
            }
            break;
    }
    // Reached by unknown messages and by the timer and notify cases above; without a handler the
    // answer is 0.
    if (const auto found = messageHandlers_.find(message); found != messageHandlers_.end()) {
        return found->second(wParam, lParam);
    }
    return 0;
}

// The call runs later from the event loop, with this toolbar as its context, so Qt drops it if the
// toolbar is destroyed first.
void CKavoToolBar::PostMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
    QMetaObject::invokeMethod(
        this, [this, message, wParam, lParam] { HandleMessage(message, wParam, lParam); },
        Qt::QueuedConnection);
}

void CKavoToolBar::ShowMainMenu() {
    if (statusButton_ == nullptr) {
        return;
    }
    // Below the status button, its rectangle left free.
    menu_.Show(kMainMenu, statusButton_->mapToGlobal(QPoint(0, statusButton_->height())));
}

// Looked up afresh on each call, because the browser can replace its content window. Null without
// a browser, without a frame, or while the frame has no such descendant yet.
QWidget* CKavoToolBar::ContentWindow() const {
    std::int32_t hwnd = 0;
    if (!browser_ || browser_->get_HWND(&hwnd) != com::S_OK) {
        return nullptr;
    }
    QWidget* frame = browser::WidgetOf(hwnd);
    return frame != nullptr ? browser::FindDescendant(frame, browser::kContentWindowClass)
                            : nullptr;
}

void CKavoToolBar::OnContentSearchTimer() {
    QWidget* content = ContentWindow();
    // Until the hook is in place the timer keeps running and the next tick tries again.
    if (content != nullptr && HookContentWindow(content, this)) {
        contentTimer_.stop();
    }
}

// Undoes the former browser completely before taking the new one; null just disconnects. Giving
// the same browser again hooks and connects it anew.
void CKavoToolBar::SetBrowser(browser::IWebBrowser2* browser) {
    if (browser_) {
        // Must come before browser_ is cleared, because ContentWindow() asks that browser for its
        // frame.
        UnhookContentWindow(ContentWindow());
        if (sink_) {
            sink_->Disconnect();
            sink_ = nullptr;
        }
        browser_ = nullptr;
    }
    contentTimer_.stop();
    browser_ = browser;
    if (browser_) {
        sink_ = CBrowserEventSink::Connect(browser_.Get(), &events_);
        // The content window may not exist yet, so hooking is left to the timer.
        contentTimer_.start();
    }
    // The search bar is missing when Create stopped early, and the destructor still comes through
    // here.
    if (searchBar_) {
        searchBar_->SetBrowser(browser_.Get());
    }
}

void CKavoToolBar::Navigate(const std::string& url, bool newWindow) {
    if (!browser_) {
        return;
    }
    // Set before the navigation starts, so that code handling the browser's events already finds
    // it.
    page_.userClick = true;
    com::Variant target;
    // Each new window gets a name of its own: the number 255 gives "KavoWndff". Otherwise target
    // stays an empty variant.
    if (newWindow) {
        target = com::Variant(
            text::AnsiToWide("KavoWnd" + QString::number(NextWindowNumber(), 16).toStdString()));
    }
    NoteIfFailed(browser_->Navigate(com::Bstr(text::AnsiToWide(url)), com::Variant(), target,
                                    com::Variant(), com::Variant()),
                 "the browser did not open an address");
}

void CKavoToolBar::ReloadIfWanted() {
    if (settings_.autoReload && browser_) {
        IgnoreFailure(browser_->Refresh(), "the page stays as it is");
    }
}

QComboBox* CKavoToolBar::Combo() const {
    return combo_;
}

const std::vector<std::string>& CKavoToolBar::ComboItemUrls() const {
    // Static, so the returned reference stays valid while there are no combo modes yet.
    static const std::vector<std::string> kNone;
    return comboModes_ ? comboModes_->ItemUrls() : kNone;
}

// Changes the settings held in memory; the settings file is not written here.
void CKavoToolBar::SetComboSort(std::int32_t order, bool updatedOnly) {
    settings_.comboSort = order;
    settings_.comboUpdatedOnly = updatedOnly;
}

IUpdateChecker* CKavoToolBar::Checker() const {
    return checker_ ? checker_->Checker() : nullptr;
}

void CKavoToolBar::SetStatusImage(int index) {
    // Kept even when there is no button yet; Create and the comparisons in the event handlers read
    // it.
    statusImage_ = index;
    if (statusButton_ != nullptr) {
        statusButton_->setIcon(StatusImage(index));
        statusButton_->setToolTip(StatusTip(index));
    }
}

void CKavoToolBar::OnUpdateStatus(int status) {
    // A rising level shows at once; a lower one waits for the settled state.
    if (statusImage_ < status) {
        SetStatusImage(status);
    }
}

void CKavoToolBar::OnKavoEvent(std::uintptr_t id, std::intptr_t param) {
    IUpdateChecker* checker = Checker();
    // Event 1 makes the toolbar ask the checker for its state, and this may lower the picture.
    // Event 3 carries the new picture in param. Other ids are ignored.
    if (id == 1 && checker != nullptr) {
        std::int32_t status = 0;
        if (checker->get_DisplayStatus(&status) == com::S_OK) {
            SetStatusImage(status);
        }
        com::Bstr location;
        // If the browser is on the status page, it is opened again to show the new state.
        // statusPageUrl_ is empty until ShowStatusPage has run once, and then nothing matches.
        if (browser_ && browser_->get_LocationURL(&location) == com::S_OK &&
            !location.Value().empty() && !statusPageUrl_.empty() &&
            text::WideToAnsi(location.Value()) == statusPageUrl_) {
            ShowStatusPage();
        }
    } else if (id == 3 && statusImage_ != static_cast<int>(param)) {
        SetStatusImage(static_cast<int>(param));
    }
}

void CKavoToolBar::ReportVisit(const std::u16string& url) {
    // The prefix takes in both http and https addresses and keeps out file: and about: pages, so
    // the status page itself is not reported.
    if (IUpdateChecker* checker = Checker(); checker != nullptr && url.starts_with(u"http")) {
        NoteIfFailed(checker->NavigateComplete(com::Bstr(url)),
                     "the update checker did not take a visited page");
    }
}

// Leaves the picture alone: the checker's status is sent out as event 3, the form OnKavoEvent
// turns into a picture. Picture 0 is skipped without asking the checker.
void CKavoToolBar::SyncStatusButton() {
    IUpdateChecker* checker = Checker();
    if (checker == nullptr || statusImage_ == 0) {
        return;
    }
    std::int32_t status = 0;
    if (checker->get_DisplayStatus(&status) == com::S_OK && status != statusImage_) {
        IgnoreFailure(checker->SendKavoEvent(3, status), "an event nobody waits for");
        // A status of 0 is followed by event 2, which OnKavoEvent does not act on.
        if (status == 0) {
            IgnoreFailure(checker->SendKavoEvent(2, 0), "an event nobody waits for");
        }
    }
}

void CKavoToolBar::ShowStatusPage() {
    IUpdateChecker* checker = Checker();
    com::Bstr path;
    if (checker == nullptr || checker->get_StatusFilePath(&path) != com::S_OK ||
        path.Value().empty()) {
        return;
    }
    statusFilePath_ = text::WideToAnsi(path.Value());
    std::string url = statusFilePath_;
    std::replace(url.begin(), url.end(), '\\', '/');
    // A path of this system starts at the root already: its "/" is the URL's third one.
    statusPageUrl_ = (url.starts_with('/') ? "file://" : "file:///") + url;
    // statusPageUrl_ is stored before this call, so OnKavoEvent can recognise the page later.
    Navigate(statusPageUrl_, false);
}

void CKavoToolBar::SetBandVisible(bool visible) {
    // Stored apart from the widget's state, because Qt's isVisible() is also false when a parent
    // is hidden.
    bandVisible_ = visible;
    setVisible(visible);
}

// Without a key handler the answer is false, and the band then leaves the key to the browser.
bool CKavoToolBar::TranslateComboKey(std::uint32_t message, std::uintptr_t virtualKey) {
    return keyHandler_ && keyHandler_(message, virtualKey);
}

}  // namespace kavo::tovel
