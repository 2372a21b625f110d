#pragma once

#include "platform/browser/Engine.h"

namespace kavo::browser {

class BrowserProcess;

// The engine options kept in the browser's settings (the proxy of the Internet settings).
EngineOptions EngineOptionsFromSettings();

// What every window of the browser program gets: bands, the browser object, settings, cache
// recording, the announcement on the session bus, downloads handed to the suite's downloader.
void InstallStandardSetup(BrowserProcess& process);

}  // namespace kavo::browser
