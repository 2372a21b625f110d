#pragma once

#include <string>
#include <vector>

namespace kavo::downloader {

// The environment variable in which the browser hands over the cookies of a download it passes
// on: lines of the Netscape cookie file separated by line feeds.
inline constexpr char kHandedCookiesVariable[] = "KAVO_DOWNLOAD_COOKIES";

// The handed-over cookie lines (none when the variable is not set). The variable is taken out of
// the environment at once, so that no program started from here sees the cookies.
std::vector<std::string> TakeHandedCookies();

}  // namespace kavo::downloader
