#pragma once

// Pop-up suppression of one toolbar: the flags that record the user's own action, the document
// connections that watch the page's mouse presses, the decision at every new-window request, the
// temporary switch-off by other programs, the closing browser, and the commands of the counter
// button's menu. The toolbar hands it its browser events and mouse reports; what it needs of the
// toolbar (its browser, the checker's allow list, the indicator, message boxes, the settings
// file) comes through PopupHost.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/com/ClassFactory.h"
#include "platform/com/Dispatch.h"
#include "toolbar/pagetools/DocumentConnections.h"

class QMenu;

namespace kavo::pagetools {

inline constexpr std::uint32_t kCommandPopupSuppression = 32791;
inline constexpr std::uint32_t kCommandTemporaryAllow = 32826;
inline constexpr std::uint32_t kCommandPermanentAllow = 32794;
// How long a temporary switch-off lets a window through.
inline constexpr std::uint32_t kTemporaryOffMs = 200;
// The registered message other programs post to a toolbar window, with their tick count.
inline constexpr const char* kTemporaryOffMessageName = "TOVEL_POPUPKILLER_TEMPORARY_OFF";

// What the toolbar shows on the counter button.
enum class PopupIndicator { Off, Reset, AddOne };

// Why a new window was allowed or suppressed, in the order the rules are tried.
enum class NewWindowRule {
    SuppressionOff = 1,
    UserAction,
    ScriptRunning,
    TemporaryOff,
    NoLocation,
    AllowList,
    TemporaryAllow,
    Suppressed,
};

struct PopupFlags {
    bool userClick = false;               // a new window may open now
    bool scriptNavigation = false;        // a "javascript:" address is being navigated
    std::uint32_t temporaryOffStamp = 0;  // tick count of the last switch-off, 0 when none
};

class PopupHost {
  public:
    virtual ~PopupHost() = default;
    // The top-level browser's LocationURL (CP932); empty without a browser.
    virtual std::string LocationUrl() = 0;
    virtual void RefreshBrowser() = 0;
    // The checker's allow list; nullopt when the checker cannot be reached or fails.
    virtual std::optional<bool> IsAllowUrl(const std::string& url) = 0;
    virtual bool AddAllowUrl(const std::string& url) = 0;
    virtual void ReloadAllowList() = 0;
    // The number of user scripts running in the process.
    virtual int RunningScripts() = 0;
    virtual void SetIndicator(PopupIndicator indicator) = 0;
    // An OK box owned by the toolbar window (CP932 texts).
    virtual void ShowMessage(const std::string& text, const std::string& caption) = 0;
    // Writes [General] DenyAds.
    virtual void SaveSuppression(bool on) = 0;
    virtual std::uint32_t TickCount() = 0;
};

class PopupSuppression {
  public:
    // `module` is kept locked by every sink attached to a document.
    PopupSuppression(PopupHost& host, bool on, com::ModuleCount& module);
    ~PopupSuppression();
    PopupSuppression(const PopupSuppression&) = delete;
    PopupSuppression& operator=(const PopupSuppression&) = delete;

    bool On() const { return on_; }
    // The [General] DenyAds value read at the toolbar's start or from a re-read settings file.
    void SetOn(bool on) { on_ = on; }
    PopupFlags& Flags() { return *flags_; }
    const DocumentConnections& Connections() const { return connections_; }

    // The indicator as the toolbar starts: 0 when suppression is on, off otherwise.
    void ShowInitialIndicator();

    // The steps of the browser events, in the order the toolbar's handlers run them.
    void OnBeforeNavigate(bool topLevel, const std::u16string& url);
    void OnNavigateComplete();
    void OnDocumentComplete(bool topLevel, com::IDispatch* frame, const std::u16string& url);
    void OnDownloadComplete(bool bandVisible);
    // The new-window decision; true when the window must not open (the cancel flag).
    bool OnNewWindow();
    NewWindowRule LastRule() const { return lastRule_; }
    void OnQuit();

    // KM_CONTENT_LBUTTONDOWN, KM_CONTENT_LBUTTONUP, KM_CONTENT_RBUTTONDOWN.
    void OnLeftButtonDown() { flags_->userClick = true; }
    void OnLeftButtonUp() { flags_->userClick = false; }
    void OnRightButtonDown();
    // The registered message: wParam is the sender's tick count.
    void OnTemporaryOff(std::uintptr_t tickCount);

    // 32791, 32826, 32794; false for other commands.
    bool HandleCommand(std::uint32_t command);
    // Before the counter button's menu opens: 32791 checked when on, 32826 greyed when off.
    void PrepareMenu(QMenu& menu) const;

  private:
    NewWindowRule Decide();
    bool Allowed(const std::string& location);

    PopupHost& host_;
    bool on_;
    com::ModuleCount& module_;
    std::shared_ptr<PopupFlags> flags_ = std::make_shared<PopupFlags>();
    DocumentConnections connections_;
    NewWindowRule lastRule_ = NewWindowRule::SuppressionOff;
};

}  // namespace kavo::pagetools
