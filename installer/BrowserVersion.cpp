/*
 * Reads the browser's version text from the registry and decides from its leading numbers whether
 * the installer may go on.
 */
#include "installer/BrowserVersion.h"

#include "platform/registry/Registry.h"

namespace kavo::installer {

namespace {

constexpr std::size_t kVersionBytes = 100;

// The decimal number at the start of `text` (0 when there is none), saturating far above any
// version number.
long LeadingNumber(std::string_view text) {
    long number = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            break;
        }
        // Growth stops once the number has six digits (999999 at most), so a long run of digits
        // cannot overflow.
        number = number < 100000 ? number * 10 + (c - '0') : number;
    }
    return number;
}

}  // namespace

std::optional<std::string> ReadBrowserVersion() {
    return registry::Key::Open(registry::Hive::LocalMachine,
                               "Software\\Microsoft\\Internet Explorer")
        .GetString("Version", kVersionBytes);
}

BrowserVersionCheck CheckBrowserVersion(const std::optional<std::string>& version) {
    if (!version) {
        return BrowserVersionCheck::Unreadable;
    }
    const long major = LeadingNumber(*version);
    // The size test keeps substr within the text; "6" gets minor 0.
    const long minor =
        version->size() > 2 ? LeadingNumber(std::string_view(*version).substr(2)) : 0;
    // "5.01" gives 5 and 1, too old; "6.0" passes on its major alone. Text without a leading digit
    // counts as 0.
    if (major < 5 || (major == 5 && minor < 5)) {
        return BrowserVersionCheck::TooOld;
    }
    return BrowserVersionCheck::Ok;
}

}  // namespace kavo::installer
