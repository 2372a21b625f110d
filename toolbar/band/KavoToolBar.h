#pragma once

// CKavoToolBar: the toolbar window of one browser window ("KAVOKAVOTOOLBAR"). It shows the status
// button, the combo box and the search bar, receives the browser's events, hooks the browser's
// content window, and is where the library's messages arrive.

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/browser/WebBrowserInterfaces.h"
#include "platform/com/ComPtr.h"
#include "toolbar/band/BrowserEvents.h"

class QComboBox;
class QToolButton;

namespace kavo {
class IUpdateChecker;
}

namespace kavo::tovel {

class CBrowserEventSink;
class CheckerConnection;
class CKavoCombo;

inline constexpr const char* kToolBarWindowClass = "KAVOKAVOTOOLBAR";
inline constexpr int kToolBarHeight = 22;
inline constexpr int kComboMinWidth = 100;
inline constexpr int kComboMaxWidth = 250;
inline constexpr int kStatusButtonCommand = 205;
// The checker's commands of the toolbar's menus.
inline constexpr std::uint32_t kCommandItemSettings = 32777;
inline constexpr std::uint32_t kCommandStatusPage = 32797;
inline constexpr std::uint32_t kCommandNewItem = 32798;
inline constexpr std::uint32_t kCommandUseChecker = 32792;
inline constexpr std::uint32_t kCommandCheckAll = 32770;

// The combo box width for a client width, the status button's width and the search bar's total
// width: what remains, clamped to 100..250.
int ComboWidth(int clientWidth, int buttonWidth, int searchBarWidth);

// The place of the search bar; a plain empty child until the search bar's library part provides
// one (SetSearchBarFactory).
class SearchBarPort {
  public:
    virtual ~SearchBarPort() = default;
    virtual QWidget* Widget() = 0;
    virtual int TotalWidth() const = 0;
    virtual void SetBrowser(browser::IWebBrowser2* browser) = 0;
    virtual void SetPopupIndicator(bool on) = 0;
};
using SearchBarFactory = std::unique_ptr<SearchBarPort> (*)(QWidget* toolbar);
void SetSearchBarFactory(SearchBarFactory factory);

class CKavoToolBar final : public QWidget, public BrowserEventHandlers {
    Q_OBJECT

  public:
    explicit CKavoToolBar(QWidget* host);
    ~CKavoToolBar() override;

    // The creation steps (WM_CREATE); false makes the band's SetSite fail.
    bool Create();

    // Messages the toolbar handles itself; 0 for those it does not use.
    std::intptr_t HandleMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);
    // Queues a message for this window.
    void PostMessage(std::uint32_t message, std::uintptr_t wParam = 0, std::intptr_t lParam = 0);

    void SetBrowser(browser::IWebBrowser2* browser);
    browser::IWebBrowser2* Browser() const { return browser_.Get(); }
    // Opens `url` (CP932) in this window, or with newWindow in a new one through a fresh target
    // name. Nothing without a browser.
    void Navigate(const std::string& url, bool newWindow);
    void ReloadIfWanted();
    void ShowStatusPage();

    void SetBandVisible(bool visible);
    bool BandVisible() const { return bandVisible_; }
    // The combo box's key handling for the band's TranslateAcceleratorIO: true when it took the key.
    bool TranslateComboKey(std::uint32_t message, std::uintptr_t virtualKey);

    QComboBox* Combo() const;
    // The checker; null when it could not be reached.
    IUpdateChecker* Checker() const;
    int StatusImageIndex() const { return statusImage_; }
    // The URLs of the entries of the last items-mode list, in entry order.
    const std::vector<std::string>& ComboItemUrls() const { return comboItemUrls_; }
    void SetComboSort(std::int32_t order, bool updatedOnly) {
        comboSort_ = order;
        comboUpdatedOnly_ = updatedOnly;
    }
    QToolButton* StatusButton() const { return statusButton_; }
    bool UserClick() const { return userClick_; }
    void SetUserClick(bool on) { userClick_ = on; }
    int DownloadCounter() const { return downloadCounter_; }

    // BrowserEventHandlers
    void OnDocumentComplete(com::IDispatch* frame, const std::u16string& url) override;
    void OnNavigateComplete(com::IDispatch* frame, const std::u16string& url) override;
    void OnBeforeNavigate(com::IDispatch* frame, const std::u16string& url,
                          const std::u16string& targetFrame, const com::Variant& postData,
                          const std::u16string& headers, com::Variant* cancel) override;
    void OnDownloadBegin() override;
    void OnDownloadComplete() override;
    void OnNewWindow(com::Variant* newWindow, com::Variant* cancel) override;
    void OnQuit() override;

  Q_SIGNALS:
    // Where the Parts that build on the toolbar attach: every browser event by handler number
    // (with the URL where it has one), and every input report of the content-window hook.
    void browserEvent(int handler, const QString& url);
    void contentReport(uint message, qulonglong wParam, qlonglong lParam);

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void Layout();
    void OnContentSearchTimer();
    QWidget* ContentWindow() const;
    void SetStatusImage(int index);
    void OnUpdateStatus(int status);
    void OnKavoEvent(std::uintptr_t id, std::intptr_t param);
    void ReportDocumentComplete(const std::u16string& url);
    void OnCheckerCommand(std::uint32_t command);
    void OnComboDropDown();
    void OnComboCloseUp();

    CKavoCombo* combo_ = nullptr;
    std::unique_ptr<CheckerConnection> checker_;
    std::vector<std::string> comboItemUrls_;
    std::int32_t comboSort_ = 0;
    bool comboUpdatedOnly_ = false;
    bool historyMode_ = false;
    bool dropDownByContextMenu_ = false;
    std::string statusPageUrl_;
    std::string statusFilePath_;
    QToolButton* statusButton_ = nullptr;
    std::unique_ptr<SearchBarPort> searchBar_;
    com::ComPtr<browser::IWebBrowser2> browser_;
    com::ComPtr<CBrowserEventSink> sink_;
    QTimer contentTimer_;
    int statusImage_ = 0;
    bool reloadAfterChange_ = false;
    bool popupSuppression_ = true;
    int downloadCounter_ = 0;
    bool bandVisible_ = false;
    bool userClick_ = false;
    bool scriptNavigation_ = false;
};

}  // namespace kavo::tovel
