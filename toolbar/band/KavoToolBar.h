#pragma once

// CKavoToolBar: the toolbar window of one browser window ("KAVOKAVOTOOLBAR"), the hub of the
// library in that window. It is built from the parts it is given (ToolBarParts.h): it shows the
// status button, the combo box and the search bar, connects to the checker and the browser,
// hooks the browser's content window, and is where the library's messages arrive. What happens
// at each browser event is BrowserEventOrder's; what each menu command does is its unit's
// (ToolBarUnit.h tells how a unit adds steps, commands and menu states).

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/browser/WebBrowserInterfaces.h"
#include "platform/com/ComPtr.h"
#include "toolbar/band/BrowserEventOrder.h"
#include "toolbar/band/Menu207.h"
#include "toolbar/band/ToolBarMenu.h"
#include "toolbar/band/ToolBarParts.h"
#include "toolbar/band/ToolBarSettings.h"

class QComboBox;
class QToolButton;

namespace kavo::ui {
class AnnouncedWindow;
}

namespace kavo::regexp {
class RegExp;
}

namespace kavo {
class IUpdateChecker;
}

namespace kavo::tovel {

class CBrowserEventSink;
class CheckerConnection;
class CKavoCombo;
class ComboModes;

inline constexpr const char* kToolBarWindowClass = "KAVOKAVOTOOLBAR";
inline constexpr int kToolBarHeight = 22;
inline constexpr int kComboMinWidth = 100;
inline constexpr int kComboMaxWidth = 250;
inline constexpr int kStatusButtonCommand = 205;
// The checker's commands of the toolbar's menus (all command numbers: Menu207.h).
inline constexpr std::uint32_t kCommandItemSettings = command::kItemSettings;
inline constexpr std::uint32_t kCommandStatusPage = command::kStatusPage;
inline constexpr std::uint32_t kCommandNewItem = command::kNewItem;
inline constexpr std::uint32_t kCommandUseChecker = command::kUseChecker;
inline constexpr std::uint32_t kCommandCheckAll = command::kCheckAll;

// The combo box width for a client width, the status button's width and the search bar's total
// width: what remains, clamped to 100..250.
int ComboWidth(int clientWidth, int buttonWidth, int searchBarWidth);

// The per-page flags of one toolbar that the browser events, the content window's reports and
// the pop-up rules share.
struct PageState {
    // A new window may open now (the user clicked, or the toolbar navigates itself).
    bool userClick = false;
    // A "javascript:" address is being navigated.
    bool scriptNavigation = false;
    // wParam of the last "TOVEL_POPUPKILLER_TEMPORARY_OFF"; 0 when none.
    std::uint32_t temporaryOffStamp = 0;
    // DownloadBegin minus DownloadComplete since the last top-level navigation.
    int downloadCounter = 0;
    // The top-level document has completed and its filters are still to run.
    bool filterPending = false;
};

class CKavoToolBar final : public QWidget {
    Q_OBJECT

  public:
    using MessageHandler =
        std::function<std::intptr_t(std::uintptr_t wParam, std::intptr_t lParam)>;
    // The combo box's key handling for the band's TranslateAcceleratorIO: true when it took the
    // key.
    using KeyHandler = std::function<bool(std::uint32_t message, std::uintptr_t virtualKey)>;

    explicit CKavoToolBar(QWidget* host, ToolBarParts parts = {});
    ~CKavoToolBar() override;

    // The creation steps (WM_CREATE); false makes the band's SetSite fail.
    bool Create();

    // Messages the toolbar handles itself; 0 for those it does not use.
    std::intptr_t HandleMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);
    // Queues a message for this window.
    void PostMessage(std::uint32_t message, std::uintptr_t wParam = 0, std::intptr_t lParam = 0);
    // A handler for a message the toolbar does not handle itself (KM_OPENTEXT, ...).
    void AddMessageHandler(std::uint32_t message, MessageHandler handler);
    void SetKeyHandler(KeyHandler handler) { keyHandler_ = std::move(handler); }

    void SetBrowser(browser::IWebBrowser2* browser);
    browser::IWebBrowser2* Browser() const { return browser_.Get(); }
    // Opens `url` (CP932) in this window, or with newWindow in a new one through a fresh target
    // name. Nothing without a browser.
    void Navigate(const std::string& url, bool newWindow);
    void ReloadIfWanted();
    void ShowStatusPage();

    void SetBandVisible(bool visible);
    bool BandVisible() const { return bandVisible_; }
    bool TranslateComboKey(std::uint32_t message, std::uintptr_t virtualKey);

    // The parts it was built from, the settings read at creation and the file they came from.
    const ToolBarParts& Parts() const { return parts_; }
    ToolBarSettings& Settings() { return settings_; }
    std::filesystem::path SettingsFile() const;
    PageState& Page() { return page_; }
    BrowserEventOrder& Events() { return events_; }
    ToolBarMenu& Menu() { return menu_; }
    SearchBarPort* SearchBar() const { return searchBar_.get(); }
    // The toolbar's own regular-expression object (the page tools use it on this thread).
    regexp::RegExp* RegExp() const { return regexp_.get(); }

    QComboBox* Combo() const;
    ComboModes* ComboList() const { return comboModes_.get(); }
    // The checker; null before creation.
    IUpdateChecker* Checker() const;
    int StatusImageIndex() const { return statusImage_; }
    void SetStatusImage(int index);
    // The URLs of the entries of the last items-mode list, in entry order.
    const std::vector<std::string>& ComboItemUrls() const;
    void SetComboSort(std::int32_t order, bool updatedOnly);
    QToolButton* StatusButton() const { return statusButton_; }
    bool UserClick() const { return page_.userClick; }
    void SetUserClick(bool on) { page_.userClick = on; }
    int DownloadCounter() const { return page_.downloadCounter; }
    // The status page last shown: its "file:" URL and its plain path (CP932).
    const std::string& StatusPageUrl() const { return statusPageUrl_; }
    const std::string& StatusFilePath() const { return statusFilePath_; }

    // Steps of the event order that are the toolbar's own: the visit reported to the checker,
    // the status button following the checker's state.
    void ReportVisit(const std::u16string& url);
    void SyncStatusButton();

  Q_SIGNALS:
    // Every browser event by handler number (with the URL where it has one), after its steps,
    // and every input report of the content-window hook.
    void browserEvent(int handler, const QString& url);
    void contentReport(uint message, qulonglong wParam, qlonglong lParam);

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    bool AttachUnits();
    void Layout();
    void OnContentSearchTimer();
    QWidget* ContentWindow() const;
    void OnUpdateStatus(int status);
    void OnKavoEvent(std::uintptr_t id, std::intptr_t param);
    void ShowMainMenu();

    ToolBarParts parts_;
    ToolBarSettings settings_;
    PageState page_;
    BrowserEventOrder events_{*this};
    ToolBarMenu menu_;
    std::map<std::uint32_t, MessageHandler> messageHandlers_;
    KeyHandler keyHandler_;

    CKavoCombo* combo_ = nullptr;
    std::unique_ptr<CheckerConnection> checker_;
    std::unique_ptr<regexp::RegExp> regexp_;
    std::string statusPageUrl_;
    std::string statusFilePath_;
    QToolButton* statusButton_ = nullptr;
    std::unique_ptr<SearchBarPort> searchBar_;
    com::ComPtr<browser::IWebBrowser2> browser_;
    com::ComPtr<CBrowserEventSink> sink_;
    QTimer contentTimer_;
    int statusImage_ = 0;
    bool bandVisible_ = false;
    std::unique_ptr<ui::AnnouncedWindow> announced_;
    // Declared last: destroyed first, while everything they registered with still exists.
    std::unique_ptr<ComboModes> comboModes_;
    std::vector<std::unique_ptr<ToolBarUnit>> units_;
};

}  // namespace kavo::tovel
