#include "platform/browser/BrowserObjects.h"

#include "platform/browser/BrowserProcess.h"
#include "platform/browser/BrowserWindow.h"
#include "platform/browser/UrlSearchHooks.h"
#include "platform/browser/WebBrowser.h"
#include "platform/browser/band/BandHost.h"

namespace kavo::browser {

void InstallBrowserObjects(BrowserProcess& process) {
    process.AddWindowSetup([&process](BrowserWindow& window) {
        // The window's browser object exists before any band or script asks for it.
        WebBrowser::Of(&window);
        const UrlSearchHooks hooks = UrlSearchHooks::FromRegistry(process.Options().defaultSearch);
        window.SetAddressTranslator(
            [hooks](const QString& typed) { return hooks.Translate(typed); });
        BandHost::Attach(window);
    });
}

}  // namespace kavo::browser
