/*
 * Dispatches browser events and content-window input to the steps that toolbar units have
 * registered. Each handler first updates the flags and counters in the toolbar's shared PageState,
 * then runs its slots in a fixed order, so steps can rely on the page state already being current.
 * Browser-event handlers finish by emitting browserEvent with the event's number, whatever the
 * steps did. Input reports differ: they emit nothing and stop at the first step that consumes the
 * message.
 */
#include "toolbar/band/BrowserEventOrder.h"

#include "platform/browser/WebBrowserInterfaces.h"
#include "toolbar/band/KavoToolBar.h"
#include "toolbar/band/ToolBarMessages.h"

namespace kavo::tovel {
namespace {

// A slot nobody registered for has no map entry and is skipped. A step must not add another step
// to the slot being run, because push_back could reallocate the vector under this loop.
template <typename Steps, typename Slot, typename Event>
void Run(const Steps& steps, Slot slot, const Event& event) {
    const auto found = steps.find(slot);
    if (found == steps.end()) {
        return;
    }
    for (const auto& step : found->second) {
        step(event);
    }
}

void RunPlain(const std::vector<std::function<void()>>& steps) {
    for (const auto& step : steps) {
        step();
    }
}

// The dispatch object of an event can be the document itself or a browser that holds one, so both
// are tried. Null means the frame has no HTML document, for instance when it shows another kind of
// content.
com::ComPtr<browser::IHTMLDocument2> HtmlDocumentOf(com::IDispatch* frame) {
    if (frame == nullptr) {
        return nullptr;
    }
    com::ComPtr<com::IDispatch> dispatch(frame);
    if (auto document = dispatch.As<browser::IHTMLDocument2>()) {
        return document;
    }
    auto browser = dispatch.As<browser::IWebBrowser2>();
    com::ComPtr<com::IDispatch> document;
    if (!browser || browser->get_Document(&document) != com::S_OK || !document) {
        return nullptr;
    }
    return document.As<browser::IHTMLDocument2>();
}

}  // namespace

// Reads the browser's own variable each time, so a step sees a cancellation made by an earlier
// step. Without a cancel argument the answer is false.
bool BeforeNavigateEvent::Cancelled() const {
    return cancel != nullptr && cancel->BoolValue();
}

// Can be const because it writes through the pointer, not to the event. It does not stop the
// remaining steps; those that care have to ask Cancelled().
void BeforeNavigateEvent::Cancel() const {
    if (cancel != nullptr) {
        *cancel = com::Variant(true);
    }
}

bool NewWindowEvent::Cancelled() const {
    return cancel != nullptr && cancel->BoolValue();
}

// Has no effect when the browser passed no cancel argument.
void NewWindowEvent::Cancel() const {
    if (cancel != nullptr) {
        *cancel = com::Variant(true);
    }
}

// Folds only the ASCII capitals and compares from the first character: "JavaScript:go()" matches,
// while " javascript:go()" with a leading space does not.
bool IsScriptAddress(const std::u16string& url) {
    static constexpr std::u16string_view kScheme = u"javascript:";
    // Keeps url[i] in range below; "javascript" without the colon has 10 characters against 11 and
    // is refused here.
    if (url.size() < kScheme.size()) {
        return false;
    }
    for (std::size_t i = 0; i < kScheme.size(); ++i) {
        char16_t c = url[i];
        if (c >= u'A' && c <= u'Z') {
            c = static_cast<char16_t>(c - u'A' + u'a');
        }
        if (c != kScheme[i]) {
            return false;
        }
    }
    return true;
}

// The slot's list is created on first use, and appending keeps the order of registration, which is
// also the order of running.
void BrowserEventOrder::AddBeforeNavigate(BeforeNavigateSlot slot, BeforeNavigateStep step) {
    beforeNavigate_[slot].push_back(std::move(step));
}

void BrowserEventOrder::AddNavigateComplete(NavigateCompleteSlot slot, NavigateCompleteStep step) {
    navigateComplete_[slot].push_back(std::move(step));
}

void BrowserEventOrder::AddDocumentComplete(DocumentCompleteSlot slot, DocumentCompleteStep step) {
    documentComplete_[slot].push_back(std::move(step));
}

void BrowserEventOrder::AddDownloadBegin(PlainStep step) {
    downloadBegin_.push_back(std::move(step));
}

void BrowserEventOrder::AddDownloadComplete(PlainStep step) {
    downloadComplete_.push_back(std::move(step));
}

void BrowserEventOrder::AddQuit(PlainStep step) {
    quit_.push_back(std::move(step));
}

void BrowserEventOrder::AddContentInput(std::uint32_t message, ContentInputStep step) {
    contentInput_[message].push_back(std::move(step));
}

// The two pointers have different interface types, so COM object identity is compared rather than
// addresses. A null frame or a toolbar without a browser is never top level.
bool BrowserEventOrder::IsTopLevel(com::IDispatch* frame) const {
    browser::IWebBrowser2* top = toolbar_.Browser();
    return frame != nullptr && top != nullptr && com::IsSameObject(frame, top);
}

// The flags are updated before the steps are looked up, so they change even when a step consumes
// the message or none is registered for it.
bool BrowserEventOrder::OnContentInput(std::uint32_t message, std::uintptr_t wParam,
                                       std::intptr_t lParam) {
    PageState& page = toolbar_.Page();
    if (message == KM_CONTENT_LBUTTONDOWN) {
        page.userClick = true;
    } else if (message == KM_CONTENT_LBUTTONUP) {
        page.userClick = false;
    } else if (message == KM_CONTENT_RBUTTONDOWN) {
        page.userClick = false;
        page.scriptNavigation = false;
    }
    const auto found = contentInput_.find(message);
    if (found == contentInput_.end()) {
        return false;
    }
    for (const auto& step : found->second) {
        if (step(wParam, lParam)) {
            return true;
        }
    }
    return false;
}

void BrowserEventOrder::OnBeforeNavigate(com::IDispatch* frame, const std::u16string& url,
                                         const std::u16string& targetFrame,
                                         const com::Variant& postData,
                                         const std::u16string& headers, com::Variant* cancel) {
    // The event holds references to this call's arguments, so a step must copy what it needs after
    // it returns.
    const BeforeNavigateEvent event{frame,    IsTopLevel(frame), url,   targetFrame,
                                    postData, headers,           cancel};
    PageState& page = toolbar_.Page();
    // Cleared first so that an ordinary navigation uses up the click; a script address sets the
    // flag again just below.
    page.userClick = false;
    if (IsScriptAddress(url)) {
        page.userClick = true;
        page.scriptNavigation = true;
    } else {
        Run(beforeNavigate_, BeforeNavigateSlot::Documents, event);
    }
    Run(beforeNavigate_, BeforeNavigateSlot::Search, event);
    // A navigation inside a subframe leaves the page-wide counter and the pending filter alone.
    if (event.topLevel) {
        page.downloadCounter = 0;
        page.filterPending = false;
        Run(beforeNavigate_, BeforeNavigateSlot::TopLevel, event);
        Run(beforeNavigate_, BeforeNavigateSlot::Referer, event);
    }
    Q_EMIT toolbar_.browserEvent(2, QString::fromStdU16String(url));
}

void BrowserEventOrder::OnNavigateComplete(com::IDispatch* frame, const std::u16string& url) {
    const NavigateCompleteEvent event{frame, IsTopLevel(frame), url};
    PageState& page = toolbar_.Page();
    page.userClick = false;
    page.scriptNavigation = false;
    Run(navigateComplete_, NavigateCompleteSlot::Search, event);
    Q_EMIT toolbar_.browserEvent(1, QString::fromStdU16String(url));
}

void BrowserEventOrder::OnDocumentComplete(com::IDispatch* frame, const std::u16string& url) {
    // Not const, because the document is filled in only after the Documents slot has run; steps
    // there see null.
    DocumentCompleteEvent event{frame, IsTopLevel(frame), url};
    PageState& page = toolbar_.Page();
    page.userClick = false;
    page.scriptNavigation = false;
    // Accepts "https" as well, but is case-sensitive. The visit is reported for subframes too, and
    // even when the frame is null.
    if (url.starts_with(u"http")) {
        if (frame != nullptr) {
            Run(documentComplete_, DocumentCompleteSlot::Documents, event);
        }
        toolbar_.ReportVisit(url);
    }
    toolbar_.SyncStatusButton();
    // This pointer owns the document while event.document lends it to the steps, so they must not
    // keep the raw pointer without taking a reference.
    const com::ComPtr<browser::IHTMLDocument2> document = HtmlDocumentOf(frame);
    if (document) {
        event.document = document.Get();
        Run(documentComplete_, DocumentCompleteSlot::PageLinks, event);
        Run(documentComplete_, DocumentCompleteSlot::PageMouse, event);
        // Comes before the PageFilters slot so that its steps see the cleared stamp. A subframe
        // finishing does not clear it.
        if (event.topLevel) {
            page.temporaryOffStamp = 0;
        }
        Run(documentComplete_, DocumentCompleteSlot::PageFilters, event);
    }
    Q_EMIT toolbar_.browserEvent(0, QString::fromStdU16String(url));
}

void BrowserEventOrder::OnDownloadBegin() {
    // Raised before the steps run, so they count the download that has just begun.
    ++toolbar_.Page().downloadCounter;
    RunPlain(downloadBegin_);
    Q_EMIT toolbar_.browserEvent(3, QString());
}

void BrowserEventOrder::OnDownloadComplete() {
    PageState& page = toolbar_.Page();
    --page.downloadCounter;
    if (toolbar_.BandVisible()) {
        page.temporaryOffStamp = 0;
    }
    RunPlain(downloadComplete_);
    Q_EMIT toolbar_.browserEvent(4, QString());
}

void BrowserEventOrder::OnNewWindow(com::Variant* newWindow, com::Variant* cancel) {
    NewWindowEvent event{newWindow, cancel};
    // A single replaceable decision rather than a list of steps; when none is set, only the signal
    // is emitted.
    if (const NewWindowDecision& decide = toolbar_.Parts().newWindow) {
        decide(toolbar_, event);
    }
    Q_EMIT toolbar_.browserEvent(5, QString());
}

void BrowserEventOrder::OnQuit() {
    RunPlain(quit_);
    Q_EMIT toolbar_.browserEvent(6, QString());
}

}  // namespace kavo::tovel
