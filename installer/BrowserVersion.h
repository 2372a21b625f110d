#pragma once

#include <optional>
#include <string>

namespace kavo::installer {

enum class BrowserVersionCheck { Ok, Unreadable, TooOld };

// The browser's "Version" under HKEY_LOCAL_MACHINE "Software\Microsoft\Internet Explorer" (at
// most 100 bytes); nullopt when it cannot be read.
std::optional<std::string> ReadBrowserVersion();

// 5.5 or later passes: the major version is the number at the start of the text, the minor the
// number from its third character on ("5.50.4807.2300" is 5 and 50).
BrowserVersionCheck CheckBrowserVersion(const std::optional<std::string>& version);

}  // namespace kavo::installer
