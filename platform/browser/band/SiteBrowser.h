#pragma once

// What a band asks of the site the browser gives it.

#include "platform/browser/WebBrowserInterfaces.h"
#include "platform/browser/band/BandInterfaces.h"
#include "platform/com/ComPtr.h"

namespace kavo::browser {

// The browser of a band's site, reached as the browser's bands reach it: the site's command
// target, its service provider, then the IWebBrowserApp service. Null when any step is refused.
inline com::ComPtr<IWebBrowser2> BrowserOfSite(com::IUnknown* site) {
    com::ComPtr<IOleCommandTarget> commands;
    com::ComPtr<com::IServiceProvider> services;
    com::ComPtr<IWebBrowser2> browser;
    if (site != nullptr &&
        site->QueryInterface(IOleCommandTarget::iid, commands.ReleaseAndGetVoidAddress()) ==
            com::S_OK &&
        commands->QueryInterface(com::IServiceProvider::iid, services.ReleaseAndGetVoidAddress()) ==
            com::S_OK &&
        services->QueryService(IWebBrowserApp::iid, IWebBrowser2::iid,
                               browser.ReleaseAndGetVoidAddress()) == com::S_OK) {
        return browser;
    }
    return {};
}

}  // namespace kavo::browser
