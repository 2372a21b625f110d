#include "bench/browser/BandSetup.h"

namespace kavo::bench {

QString InstallTestBand(browser::BrowserProcess&) {
    return QStringLiteral("the browser has no band hosting in this build");
}

}  // namespace kavo::bench
