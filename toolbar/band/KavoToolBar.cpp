#include "toolbar/band/KavoToolBar.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QResizeEvent>
#include <QToolButton>
#include <algorithm>
#include <atomic>
#include <utility>

#include "common/UserFolder.h"
#include "interfaces/IUpdateChecker.h"
#include "platform/browser/ContentWindow.h"
#include "platform/profile/Profile.h"
#include "platform/browser/Window.h"
#include "platform/text/AnsiText.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Services.h"
#include "platform/ui/System.h"
#include "toolbar/band/BrowserEventSink.h"
#include "toolbar/band/CheckerConnection.h"
#include "toolbar/band/ContentWindowHook.h"
#include "toolbar/band/StatusImages.h"
#include "toolbar/band/ToolBarMessages.h"
#include "toolbar/band/TovelModule.h"
#include "toolbar/band/UpdateItemCombo.h"

namespace kavo::tovel {
namespace {

// Until the search bar's part is linked in, its place is an empty child of no width.
class EmptySearchBar final : public SearchBarPort {
  public:
    explicit EmptySearchBar(QWidget* toolbar) : widget_(new QWidget(toolbar)) {}
    QWidget* Widget() override { return widget_; }
    int TotalWidth() const override { return 0; }
    void SetBrowser(browser::IWebBrowser2*) override {}
    void SetPopupIndicator(bool) override {}

  private:
    QWidget* widget_;
};

std::unique_ptr<SearchBarPort> MakeEmptySearchBar(QWidget* toolbar) {
    return std::make_unique<EmptySearchBar>(toolbar);
}

std::atomic<SearchBarFactory> g_searchBarFactory{&MakeEmptySearchBar};

// The target names of new-window navigations: a process-wide counter from the tick count of
// its first use.
std::uint32_t NextWindowNumber() {
    static std::atomic<std::uint32_t> counter{ui::TickCount()};
    return counter.fetch_add(1);
}

}  // namespace

void SetSearchBarFactory(SearchBarFactory factory) {
    g_searchBarFactory = factory != nullptr ? factory : &MakeEmptySearchBar;
}

int ComboWidth(int clientWidth, int buttonWidth, int searchBarWidth) {
    return std::clamp(clientWidth - buttonWidth - searchBarWidth, kComboMinWidth, kComboMaxWidth);
}

CKavoToolBar::CKavoToolBar(QWidget* host) : QWidget(host) {
    browser::SetWindowClass(this, QString::fromLatin1(kToolBarWindowClass));
    setFocusPolicy(Qt::TabFocus);
    setAutoFillBackground(false);
    contentTimer_.setInterval(kContentSearchPeriodMs);
    connect(&contentTimer_, &QTimer::timeout, this, [this] {
        (void)HandleMessage(WM_TIMER, kContentSearchTimer, 0);
    });
}

CKavoToolBar::~CKavoToolBar() {
    SetBrowser(nullptr);
}

bool CKavoToolBar::Create() {
    if (!TovelUserFolder().Prepare()) {
        (void)ui::ShowMessageBox(
            this,
            text::WideToAnsi(u"Tovelのデフォルト設定をDefaultフォルダよりコピーできませんでした。\n"
                             u"Defaultフォルダ内のファイルはTovelの起動に必要です。"),
            text::WideToAnsi(u"Tovel起動エラー"), ui::MB_ICONINFORMATION | ui::MB_OK);
        return false;
    }
    // The checker: without it the toolbar still runs, showing image 0 and an empty list.
    checker_ = CheckerConnection::Connect(this);
    // The regular-expression object, the toolbar settings and the HTML filter list join here as
    // their parts are built; without them the toolbar starts with the defaults below.
    if (IUpdateChecker* checker = Checker()) {
        std::int32_t status = 0;
        if (checker->get_DisplayStatus(&status) == com::S_OK) {
            statusImage_ = status;
        }
        if (profile::GetInt(TovelUserFolder().GeneralSettingsFile(), "Oskel", "Use", 1) != 0) {
            (void)checker->StartCheck();
        }
    }

    statusButton_ = new QToolButton(this);
    statusButton_->setObjectName(QStringLiteral("statusButton"));
    statusButton_->setAutoRaise(true);
    statusButton_->setIconSize(QSize(kStatusImageWidth, kStatusImageHeight));
    statusButton_->setIcon(StatusImage(statusImage_));
    statusButton_->setFocusPolicy(Qt::NoFocus);
    statusButton_->setProperty("kavoCommand", kStatusButtonCommand);
    // The whole button is a drop-down: a click asks for the main menu.
    connect(statusButton_, &QToolButton::pressed, this,
            [this] { (void)HandleMessage(WM_NOTIFY, kStatusButtonCommand, TBN_DROPDOWN); });

    combo_ = new CKavoCombo(this);
    combo_->setObjectName(QStringLiteral("combo"));
    combo_->SetDropDownHandler([this] {
        (void)HandleMessage(WM_COMMAND, static_cast<std::uintptr_t>(CBN_DROPDOWN) << 16, 0);
    });
    connect(combo_, &QComboBox::activated, this, [this] {
        (void)HandleMessage(WM_COMMAND, static_cast<std::uintptr_t>(CBN_CLOSEUP) << 16, 0);
    });

    searchBar_ = g_searchBarFactory.load()(this);
    if (!searchBar_ || searchBar_->Widget() == nullptr) {
        return false;
    }
    searchBar_->SetPopupIndicator(popupSuppression_);
    // The status button is drawn by the toolbar itself, not a window of its own: kept last among
    // the children so that the combo box leads the chain of first children (focus checks).
    statusButton_->raise();
    Layout();
    return true;
}

void CKavoToolBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    (void)HandleMessage(WM_SIZE, 0, MakePointParam(event->size().width(), event->size().height()));
}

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
        // Timer 124 is the re-navigation of the browser-setting toggles.
        return 0;
    case WM_NOTIFY:
        // The drop-downs: the main menu of the status button, the pop-up button's menu.
        return 0;
    case WM_COMMAND:
        if ((wParam >> 16) == CBN_DROPDOWN) {
            OnComboDropDown();
        } else if ((wParam >> 16) == CBN_CLOSEUP) {
            OnComboCloseUp();
        } else if ((wParam >> 16) == 0) {
            OnCheckerCommand(static_cast<std::uint32_t>(wParam & 0xFFFF));
        }
        return 0;
    case KM_UPDATESTATUS:
        OnUpdateStatus(static_cast<int>(wParam));
        return 0;
    case KM_KAVOEVENT:
        OnKavoEvent(wParam, lParam);
        return 0;
    case WM_CONTEXTMENU:
        // A right click on the combo box opens its history list.
        if (combo_ != nullptr && wParam == static_cast<std::uintptr_t>(browser::HandleOf(combo_))) {
            dropDownByContextMenu_ = true;
            combo_->setFocus();
            combo_->showPopup();
        }
        return 0;
    case KM_OPENTEXT:
        // The query dispatch of the typed text.
        return 0;
    case KM_CONTENT_DESTROYED:
        contentTimer_.start();
        Q_EMIT contentReport(message, wParam, lParam);
        return 0;
    case KM_CONTENT_RBUTTONDOWN:
    case KM_CONTENT_RBUTTONUP:
    case KM_CONTENT_LBUTTONDOWN:
    case KM_CONTENT_LBUTTONUP:
    case KM_CONTENT_KEYUP:
    case KM_CONTENT_KEYDOWN:
    case KM_CONTENT_CHAR:
        // Gestures, the page menu and the pop-up rules take these; until then no mouse message
        // is consumed.
        Q_EMIT contentReport(message, wParam, lParam);
        return 0;
    default:
        return 0;
    }
}

void CKavoToolBar::PostMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
    QMetaObject::invokeMethod(
        this, [this, message, wParam, lParam] { (void)HandleMessage(message, wParam, lParam); },
        Qt::QueuedConnection);
}

QWidget* CKavoToolBar::ContentWindow() const {
    std::int32_t hwnd = 0;
    if (!browser_ || browser_->get_HWND(&hwnd) != com::S_OK) {
        return nullptr;
    }
    QWidget* frame = browser::WidgetOf(hwnd);
    return frame != nullptr ? browser::FindDescendant(frame, browser::kContentWindowClass) : nullptr;
}

void CKavoToolBar::OnContentSearchTimer() {
    QWidget* content = ContentWindow();
    if (content != nullptr && HookContentWindow(content, this)) {
        contentTimer_.stop();
    }
}

void CKavoToolBar::SetBrowser(browser::IWebBrowser2* browser) {
    if (browser_) {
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
        sink_ = CBrowserEventSink::Connect(browser_.Get(), this);
        contentTimer_.start();
    }
    if (searchBar_) {
        searchBar_->SetBrowser(browser_.Get());
    }
}

void CKavoToolBar::Navigate(const std::string& url, bool newWindow) {
    if (!browser_) {
        return;
    }
    userClick_ = true;
    com::Variant target;
    if (newWindow) {
        target = com::Variant(text::AnsiToWide("KavoWnd" + QString::number(NextWindowNumber(), 16).toStdString()));
    }
    (void)browser_->Navigate(com::Bstr(text::AnsiToWide(url)), com::Variant(), target, com::Variant(),
                             com::Variant());
}

void CKavoToolBar::ReloadIfWanted() {
    if (reloadAfterChange_ && browser_) {
        (void)browser_->Refresh();
    }
}

QComboBox* CKavoToolBar::Combo() const {
    return combo_;
}

IUpdateChecker* CKavoToolBar::Checker() const {
    return checker_ ? checker_->Checker() : nullptr;
}

void CKavoToolBar::SetStatusImage(int index) {
    statusImage_ = index;
    if (statusButton_ != nullptr) {
        statusButton_->setIcon(StatusImage(index));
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
    if (id == 1 && checker != nullptr) {
        std::int32_t status = 0;
        if (checker->get_DisplayStatus(&status) == com::S_OK) {
            SetStatusImage(status);
        }
        com::Bstr location;
        if (browser_ && browser_->get_LocationURL(&location) == com::S_OK &&
            !location.Value().empty() && !statusPageUrl_.empty() &&
            text::WideToAnsi(location.Value()) == statusPageUrl_) {
            ShowStatusPage();
        }
    } else if (id == 3 && statusImage_ != static_cast<int>(param)) {
        SetStatusImage(static_cast<int>(param));
    }
}

void CKavoToolBar::ReportDocumentComplete(const std::u16string& url) {
    IUpdateChecker* checker = Checker();
    if (checker == nullptr) {
        return;
    }
    // The visit first: it may settle the state that is compared next.
    if (url.starts_with(u"http")) {
        (void)checker->NavigateComplete(com::Bstr(url));
    }
    if (statusImage_ != 0) {
        std::int32_t status = 0;
        if (checker->get_DisplayStatus(&status) == com::S_OK && status != statusImage_) {
            (void)checker->SendKavoEvent(3, status);
            if (status == 0) {
                (void)checker->SendKavoEvent(2, 0);
            }
        }
    }
}

void CKavoToolBar::OnCheckerCommand(std::uint32_t command) {
    IUpdateChecker* checker = Checker();
    if (checker == nullptr) {
        return;
    }
    switch (command) {
    case kCommandItemSettings:
        (void)checker->ShowSettingDlg();
        break;
    case kCommandStatusPage:
        ShowStatusPage();
        break;
    case kCommandNewItem:
        (void)checker->AddNewItem(com::Bstr(u""), com::Bstr(u""), com::Bstr(u""));
        break;
    case kCommandUseChecker: {
        std::int32_t checking = 0;
        (void)checker->get_IsChecking(&checking);
        const bool use = checking == 0;
        (void)(use ? checker->StartCheck() : checker->StopCheck());
        (void)profile::WriteInt(TovelUserFolder().GeneralSettingsFile(), "Oskel", "Use",
                                use ? 1 : 0);
        break;
    }
    case kCommandCheckAll:
        if (statusImage_ != 0) {
            SetStatusImage(0);
        }
        (void)checker->StartAllCheck();
        break;
    default:
        break;
    }
}

void CKavoToolBar::OnComboDropDown() {
    combo_->clear();
    comboItemUrls_.clear();
    const bool byContextMenu = std::exchange(dropDownByContextMenu_, false);
    IUpdateChecker* checker = Checker();
    if (checker == nullptr) {
        return;
    }
    if ((QGuiApplication::keyboardModifiers() & Qt::ShiftModifier) != 0 || byContextMenu) {
        historyMode_ = true;
        com::ComPtr<com::IUnknown> history;
        if (checker->get_SearchHistory(&history) == com::S_OK) {
            FillHistoryEntries(*combo_, history.Get());
        }
    } else {
        // The script mode (Ctrl) joins here with the script part.
        com::ComPtr<IUpdateItemCollection> items;
        const com::HRESULT hr = comboUpdatedOnly_ ? checker->get_UpdateItems(&items)
                                                  : checker->get_Items(&items);
        if (hr == com::S_OK && items) {
            FillItemEntries(*combo_, *items, comboSort_, comboItemUrls_);
        }
    }
}

void CKavoToolBar::OnComboCloseUp() {
    const int index = combo_->currentIndex();
    if (index < 0) {
        return;
    }
    if (!comboItemUrls_.empty()) {
        if (static_cast<std::size_t>(index) < comboItemUrls_.size()) {
            Navigate(comboItemUrls_[static_cast<std::size_t>(index)], false);
        }
        return;
    }
    // A search-history entry or a script name: handled by the search and script parts.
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
    Navigate(statusPageUrl_, false);
}

void CKavoToolBar::SetBandVisible(bool visible) {
    bandVisible_ = visible;
    setVisible(visible);
}

bool CKavoToolBar::TranslateComboKey(std::uint32_t /*message*/, std::uintptr_t /*virtualKey*/) {
    // The combo box's own keys (Enter, the shortcut key) are handled by its part.
    return false;
}

void CKavoToolBar::OnDocumentComplete(com::IDispatch*, const std::u16string& url) {
    Q_EMIT browserEvent(0, QString::fromStdU16String(url));
    ReportDocumentComplete(url);
}

void CKavoToolBar::OnNavigateComplete(com::IDispatch*, const std::u16string& url) {
    Q_EMIT browserEvent(1, QString::fromStdU16String(url));
}

void CKavoToolBar::OnBeforeNavigate(com::IDispatch*, const std::u16string& url,
                                    const std::u16string&, const com::Variant&,
                                    const std::u16string&, com::Variant*) {
    Q_EMIT browserEvent(2, QString::fromStdU16String(url));
}

void CKavoToolBar::OnDownloadBegin() {
    ++downloadCounter_;
    Q_EMIT browserEvent(3, QString());
}

void CKavoToolBar::OnDownloadComplete() {
    --downloadCounter_;
    Q_EMIT browserEvent(4, QString());
}

void CKavoToolBar::OnNewWindow(com::Variant*, com::Variant*) {
    Q_EMIT browserEvent(5, QString());
}

void CKavoToolBar::OnQuit() {
    Q_EMIT browserEvent(6, QString());
}

}  // namespace kavo::tovel
