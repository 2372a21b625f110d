#pragma once

// The order of work in the toolbar's browser-event handlers and in its handling of the content
// window's input reports. The order is fixed here, once; the toolbar's units add their steps to
// named slots (ToolBarUnit.h), and steps of one slot run in the order they were added:
//
// BeforeNavigate2(frame, url, target, post data, headers, cancel)
//   1. the user-click flag is cleared
//   2. a "javascript:" address sets the user-click and script-navigation flags; any other runs
//      slot Documents (the document connections are detached)
//   3. slot Search (engine analysis, highlight removal)
//   4. for the top-level frame: the download counter, the filter-pending flag are cleared, then
//      slot TopLevel (page links, pop-up indicator), then slot Referer (the re-navigation rule)
// NavigateComplete2(frame, url)
//   1. the user-click and script-navigation flags are cleared;  2. slot Search
// DocumentComplete(frame, url)
//   1. the user-click and script-navigation flags are cleared
//   2. for an "http" address: slot Documents (with a frame: a sink on its document); the visit
//      is reported to the checker
//   3. the status button follows the checker's state
//   4. when the frame has an HTML document: slot PageLinks, slot PageMouse, then (the
//      temporary-off stamp cleared for the top-level document) slot PageFilters
// DownloadBegin: the download counter goes up, then slot DownloadBegin
// DownloadComplete: the download counter goes down (and while the band is visible the
//   temporary-off stamp is cleared), then slot DownloadComplete
// NewWindow2: the new-window decision of the toolbar's parts
// OnQuit: slot Quit
// Content-window input reports (KM_CONTENT_*): the flags of the left and right button first
// (left down sets the user-click flag, left up clears it, right down clears both), then every
// step added for the message in order, until one answers that it consumed the message.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/browser/HtmlInterfaces.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Dispatch.h"
#include "toolbar/band/BrowserEvents.h"

namespace kavo::tovel {

class CKavoToolBar;

struct BeforeNavigateEvent {
    com::IDispatch* frame;
    bool topLevel;
    const std::u16string& url;
    const std::u16string& targetFrame;
    const com::Variant& postData;
    const std::u16string& headers;
    com::Variant* cancel;  // may be null

    bool Cancelled() const;
    void Cancel() const;
};

struct NavigateCompleteEvent {
    com::IDispatch* frame;
    bool topLevel;
    const std::u16string& url;
};

struct DocumentCompleteEvent {
    com::IDispatch* frame;
    bool topLevel;
    const std::u16string& url;
    // The frame's HTML document; null when it has none (steps 2 and 3 run before it is asked).
    browser::IHTMLDocument2* document = nullptr;
};

struct NewWindowEvent {
    com::Variant* newWindow;  // may be null
    com::Variant* cancel;     // may be null

    bool Cancelled() const;
    void Cancel() const;
};

enum class BeforeNavigateSlot { Documents, Search, TopLevel, Referer };
enum class NavigateCompleteSlot { Search };
enum class DocumentCompleteSlot { Documents, PageLinks, PageMouse, PageFilters };

class BrowserEventOrder final : public BrowserEventHandlers {
  public:
    using BeforeNavigateStep = std::function<void(const BeforeNavigateEvent&)>;
    using NavigateCompleteStep = std::function<void(const NavigateCompleteEvent&)>;
    using DocumentCompleteStep = std::function<void(const DocumentCompleteEvent&)>;
    using PlainStep = std::function<void()>;
    // Answers true when it consumed the input report (the content window then does not see it).
    using ContentInputStep = std::function<bool(std::uintptr_t wParam, std::intptr_t lParam)>;

    explicit BrowserEventOrder(CKavoToolBar& toolbar) : toolbar_(toolbar) {}

    void AddBeforeNavigate(BeforeNavigateSlot slot, BeforeNavigateStep step);
    void AddNavigateComplete(NavigateCompleteSlot slot, NavigateCompleteStep step);
    void AddDocumentComplete(DocumentCompleteSlot slot, DocumentCompleteStep step);
    void AddDownloadBegin(PlainStep step);
    void AddDownloadComplete(PlainStep step);
    void AddQuit(PlainStep step);
    void AddContentInput(std::uint32_t message, ContentInputStep step);

    // The input reports of the content-window hook; true when a step consumed the report.
    bool OnContentInput(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);

    // BrowserEventHandlers: the handler table the browser event sink calls.
    void OnDocumentComplete(com::IDispatch* frame, const std::u16string& url) override;
    void OnNavigateComplete(com::IDispatch* frame, const std::u16string& url) override;
    void OnBeforeNavigate(com::IDispatch* frame, const std::u16string& url,
                          const std::u16string& targetFrame, const com::Variant& postData,
                          const std::u16string& headers, com::Variant* cancel) override;
    void OnDownloadBegin() override;
    void OnDownloadComplete() override;
    void OnNewWindow(com::Variant* newWindow, com::Variant* cancel) override;
    void OnQuit() override;

  private:
    bool IsTopLevel(com::IDispatch* frame) const;

    CKavoToolBar& toolbar_;
    std::map<BeforeNavigateSlot, std::vector<BeforeNavigateStep>> beforeNavigate_;
    std::map<NavigateCompleteSlot, std::vector<NavigateCompleteStep>> navigateComplete_;
    std::map<DocumentCompleteSlot, std::vector<DocumentCompleteStep>> documentComplete_;
    std::vector<PlainStep> downloadBegin_;
    std::vector<PlainStep> downloadComplete_;
    std::vector<PlainStep> quit_;
    std::map<std::uint32_t, std::vector<ContentInputStep>> contentInput_;
};

// Whether `url` is a "javascript:" address (the scheme without regard to case).
bool IsScriptAddress(const std::u16string& url);

}  // namespace kavo::tovel
