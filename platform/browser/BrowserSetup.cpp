#include "platform/browser/BrowserSetup.h"

#include "platform/browser/BrowserProcess.h"

namespace kavo::browser {

EngineOptions EngineOptionsFromSettings() {
    return {};
}

void InstallStandardSetup(BrowserProcess& process) {
    (void)process;
}

}  // namespace kavo::browser
