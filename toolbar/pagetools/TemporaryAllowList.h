#pragma once

// The temporary allow list of the browser process: addresses whose pages may open windows until
// the process ends. Addresses (CP932) compare exactly; they are only ever added. Browser windows
// of several threads may add and look up at once.

#include <string>
#include <string_view>

namespace kavo::pagetools {

void AddTemporaryAllowUrl(std::string_view url);
bool IsTemporaryAllowUrl(std::string_view url);

}  // namespace kavo::pagetools
