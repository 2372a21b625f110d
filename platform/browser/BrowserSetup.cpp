/*
 * Connects the browser's services to a process and supplies the engine's start options from the
 * registry. InstallStandardSetup belongs before the first OpenWindow, because window setups reach
 * only windows opened after they were added.
 */
#include "platform/browser/BrowserSetup.h"

#include "platform/browser/BrowserObjects.h"
#include "platform/browser/BrowserProcess.h"
#include "platform/browser/BrowserSettings.h"
#include "platform/browser/BrowserSettingsApplier.h"
#include "platform/browser/BrowserWindow.h"
#include "platform/browser/DownloadHandoff.h"
#include "platform/browser/PageDialogs.h"
#include "platform/browser/PageRecorder.h"
#include "platform/browser/WindowAnnouncer.h"

namespace kavo::browser {

EngineOptions EngineOptionsFromSettings() {
    const BrowserSettings settings = ReadBrowserSettings();
    EngineOptions options;
    options.proxy = QString::fromStdString(settings.proxy);
    options.proxyBypass = QString::fromStdString(settings.proxyBypass);
    return options;
}

void InstallStandardSetup(BrowserProcess& process) {
    InstallBrowserObjects(process);
    // Comes before the applier, which reads the settings when created: a missing version would
    // select the older cookie rules.
    InstallBrowserVersion();
    auto* settings = new BrowserSettingsApplier(process);
    process.AddWindowSetup([settings](BrowserWindow& window) {
        ConnectScriptErrors(window, [settings] {
            // Lets a changed setting count without waiting for a navigation; Refresh returns early
            // while the registry files are unchanged.
            settings->Refresh();
            return settings->Current().noticeEveryScriptError;
        });
    });
    if (!process.Options().offTheRecord) {
        new PageRecorder(process);
    }
    new WindowAnnouncer(process);
    new DownloadHandoff(process);
}

}  // namespace kavo::browser
