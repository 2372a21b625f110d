#pragma once

// Pop-up suppression of one toolbar: the document connections that watch the page's mouse
// presses, the decision at every new-window request, the closing browser, and the commands of the
// counter button's menu. The toolbar's event order keeps its page flags (user click, script
// navigation, temporary-off stamp) and runs the steps here in their slots; what it needs of the
// toolbar (its browser, the checker's allow list, the indicator, message boxes, the settings file)
// comes through PopupHost.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/com/ClassFactory.h"
#include "platform/com/Dispatch.h"
#include "toolbar/band/KavoToolBar.h"
#include "toolbar/pagetools/DocEventSink.h"
#include "toolbar/pagetools/DocumentConnections.h"

class QMenu;

namespace kavo::pagetools {

inline constexpr std::uint32_t kCommandPopupSuppression = 32791;
inline constexpr std::uint32_t kCommandTemporaryAllow = 32826;
inline constexpr std::uint32_t kCommandPermanentAllow = 32794;
// How long a temporary switch-off lets a window through.
inline constexpr std::uint32_t kTemporaryOffMs = 200;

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
    // The process's temporary allow list.
    virtual bool IsTemporaryAllowUrl(const std::string& url) = 0;
    virtual void AddTemporaryAllowUrl(const std::string& url) = 0;
    virtual void SetIndicator(PopupIndicator indicator) = 0;
    // An OK box owned by the toolbar window (CP932 texts).
    virtual void ShowMessage(const std::string& text, const std::string& caption) = 0;
    // Writes [General] DenyAds.
    virtual void SaveSuppression(bool on) = 0;
    virtual std::uint32_t TickCount() = 0;
};

class PopupSuppression {
  public:
    // `page` holds the toolbar's flags; `press` is what the document sinks call (it must stay
    // safe to call after the toolbar is gone); `module` is kept locked by every sink.
    PopupSuppression(PopupHost& host, tovel::PageState& page, bool on,
                     DocEventSink::PressStart press, com::ModuleCount& module);
    ~PopupSuppression();
    PopupSuppression(const PopupSuppression&) = delete;
    PopupSuppression& operator=(const PopupSuppression&) = delete;

    bool On() const { return on_; }
    void SetOn(bool on) { on_ = on; }
    const DocumentConnections& Connections() const { return connections_; }

    // BeforeNavigate2 to an address that is not "javascript:": the documents are left.
    void OnLeaveDocuments() { connections_.DetachAll(); }
    // BeforeNavigate2 of the top-level frame: the counter starts again.
    void OnTopLevelNavigation();
    // DocumentComplete of an "http" address with a frame: a sink on its document.
    void OnDocumentComplete(com::IDispatch* frame);
    void OnDownloadComplete(bool bandVisible);
    // The new-window decision; true when the window must not open (the cancel flag).
    bool OnNewWindow();
    NewWindowRule LastRule() const { return lastRule_; }
    void OnQuit();

    // 32791, 32826, 32794; false for other commands.
    bool HandleCommand(std::uint32_t command);
    // Before the counter button's menu opens: 32791 checked when on, 32826 greyed when off.
    void PrepareMenu(QMenu& menu) const;

  private:
    NewWindowRule Decide();
    bool Allowed(const std::string& location);

    PopupHost& host_;
    tovel::PageState& page_;
    bool on_;
    DocEventSink::PressStart press_;
    com::ModuleCount& module_;
    DocumentConnections connections_;
    NewWindowRule lastRule_ = NewWindowRule::SuppressionOff;
};

}  // namespace kavo::pagetools
