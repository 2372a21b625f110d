/*
 * Splits the cookies handed over in an environment variable into lines, dropping empty ones, and
 * removes the variable.
 */
#include "downloader/HandedCookies.h"

#include <cstdlib>

namespace kavo::downloader {

std::vector<std::string> TakeHandedCookies() {
    std::vector<std::string> lines;
    const char* value = std::getenv(kHandedCookiesVariable);
    if (value == nullptr) {
        return lines;
    }
    // The copy must come before unsetenv(), after which the pointer may no longer be valid.
    const std::string text = value;
    ::unsetenv(kHandedCookiesVariable);
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            end = text.size();
        }
        if (end > at) {
            lines.push_back(text.substr(at, end - at));
        }
        at = end + 1;
    }
    return lines;
}

}  // namespace kavo::downloader
