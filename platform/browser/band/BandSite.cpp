/*
 * Answers a band's calls on its host: which window it sits in, who hears of its focus changes and
 * which browser it belongs to. Make fills in the two guarded window pointers and the callback that
 * these answers draw on, and Detach clears them, so a site that is still referenced afterwards no
 * longer reaches any of the three.
 */
#include "platform/browser/band/BandSite.h"

#include "platform/browser/BrowserWindow.h"
#include "platform/browser/WebBrowser.h"

namespace kavo::browser {

using com::E_FAIL;
using com::E_NOINTERFACE;
using com::E_POINTER;
using com::S_OK;

namespace {

// The answer of Exec for a command group the site does not know.
constexpr HRESULT OLECMDERR_E_UNKNOWNGROUP = com::MakeHresult(0x80040104);

}  // namespace

com::ComPtr<BandSite> BandSite::Make(BrowserWindow* window, QWidget* siteWindow,
                                     FocusChanged focusChanged) {
    com::ComPtr<BandSite> site = com::ComPtr<BandSite>::Adopt(new BandSite());
    site->window_ = window;
    site->siteWindow_ = siteWindow;
    site->focusChanged_ = std::move(focusChanged);
    return site;
}

void BandSite::Detach() {
    window_ = nullptr;
    siteWindow_ = nullptr;
    focusChanged_ = nullptr;
}

HRESULT BandSite::GetWindow(WindowHandle* window) {
    if (window == nullptr) {
        return com::E_INVALIDARG;
    }
    *window = HandleOf(siteWindow_.data());
    return *window == 0 ? E_FAIL : S_OK;
}

HRESULT BandSite::ContextSensitiveHelp(BOOL) {
    return S_OK;
}

// Any non-zero BOOL counts as focus gained, so 1 and -1 both pass true on.
HRESULT BandSite::OnFocusChangeIS(com::IUnknown*, BOOL hasFocus) {
    if (focusChanged_) {
        focusChanged_(hasFocus != 0);
    }
    return S_OK;
}

HRESULT BandSite::Exec(const GUID*, std::uint32_t, std::uint32_t, const com::Variant*,
                       com::Variant*) {
    return OLECMDERR_E_UNKNOWNGROUP;
}

HRESULT BandSite::QueryService(const GUID& service, const GUID& iid, void** out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = nullptr;
    if (service != IWebBrowserApp::iid && service != IWebBrowser2::iid) {
        return E_NOINTERFACE;
    }
    com::ComPtr<WebBrowser> browser = WebBrowser::Of(window_.data());
    if (!browser) {
        return E_FAIL;
    }
    // The service id only selects the browser; iid decides which of its interfaces comes back.
    // QueryInterface gives the caller its own reference, apart from the one the local pointer
    // drops on return.
    return static_cast<IWebBrowser2*>(browser.Get())->QueryInterface(iid, out);
}

}  // namespace kavo::browser
