#pragma once

#include <QString>

namespace kavo::browser {
class BrowserProcess;
class BrowserWindow;
}  // namespace kavo::browser

namespace kavo::bench {

// Gives every window of `process` its browser object, search hooks and the bands the registry
// lists; empty when done, else why not.
QString InstallBrowserObjectsOnly(browser::BrowserProcess& process);

// Registers the test band library (harness/browser) as a toolbar band; empty when done,
// else why no band can be measured.
QString RegisterTestBand();
// Whether the window made the test band.
bool HasTestBand(browser::BrowserWindow& window);
// Takes it out of the registry again (windows opened afterwards have no band); empty when done,
// else why not.
QString UnregisterTestBand();

}  // namespace kavo::bench
