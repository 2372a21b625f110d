#pragma once

// The seven browser-event handlers of a toolbar, in the order the browser event sink calls them.

#include <string>

#include "platform/com/Dispatch.h"

namespace kavo::tovel {

class BrowserEventHandlers {
  public:
    // 0: DocumentComplete of a frame (the top page's frame is the browser itself).
    virtual void OnDocumentComplete(com::IDispatch* frame, const std::u16string& url) = 0;
    // 1: NavigateComplete2.
    virtual void OnNavigateComplete(com::IDispatch* frame, const std::u16string& url) = 0;
    // 2: BeforeNavigate2; postData and headers as the browser gave them, cancel is the by-reference
    // boolean the browser reads back.
    virtual void OnBeforeNavigate(com::IDispatch* frame, const std::u16string& url,
                                  const std::u16string& targetFrame, const com::Variant& postData,
                                  const std::u16string& headers, com::Variant* cancel) = 0;
    // 3, 4: DownloadBegin, DownloadComplete.
    virtual void OnDownloadBegin() = 0;
    virtual void OnDownloadComplete() = 0;
    // 5: NewWindow2; newWindow is the slot a sink may fill with a browser of its own.
    virtual void OnNewWindow(com::Variant* newWindow, com::Variant* cancel) = 0;
    // 6: OnQuit; the sink disconnects itself afterwards.
    virtual void OnQuit() = 0;

  protected:
    ~BrowserEventHandlers() = default;
};

}  // namespace kavo::tovel
