#pragma once

#include <QString>

namespace kavo::browser {
class BrowserProcess;
}

namespace kavo::bench {

// Registers the test band library and gives every window of `process` the band hosting; empty
// when done, else why no band can be measured.
QString InstallTestBand(browser::BrowserProcess& process);

}  // namespace kavo::bench
