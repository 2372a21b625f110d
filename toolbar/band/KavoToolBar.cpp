#include "toolbar/band/KavoToolBar.h"

#include <QComboBox>
#include <QResizeEvent>
#include <QToolButton>
#include <algorithm>
#include <atomic>

#include "common/UserFolder.h"
#include "platform/browser/ContentWindow.h"
#include "platform/browser/Window.h"
#include "platform/text/AnsiText.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Services.h"
#include "platform/ui/System.h"
#include "toolbar/band/BrowserEventSink.h"
#include "toolbar/band/ContentWindowHook.h"
#include "toolbar/band/StatusImages.h"
#include "toolbar/band/ToolBarMessages.h"
#include "toolbar/band/TovelModule.h"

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
    // The checker connection, the regular-expression object, the toolbar settings and the HTML
    // filter list join here as their parts are built; without them the toolbar starts with the
    // defaults below.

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

    combo_ = new QComboBox(this);
    combo_->setObjectName(QStringLiteral("combo"));
    browser::SetWindowClass(combo_, QStringLiteral("ComboBox"));
    combo_->setEditable(true);
    combo_->setInsertPolicy(QComboBox::NoInsert);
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
    case WM_CONTEXTMENU:
    case WM_COMMAND:
    case KM_OPENTEXT:
    case KM_UPDATESTATUS:
    case KM_KAVOEVENT:
        // The combo box, the menus and the checker's events.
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

void CKavoToolBar::ShowStatusPage() {
    // Shown by the checker connection, which writes the status page.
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
