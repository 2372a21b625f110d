#pragma once

#include <filesystem>
#include <string>

namespace kavo::inet {
class UrlCache;
}

namespace kavo::downloader {

// Keeps a finished download as the cache store's entry of `address` (when a cache is given and
// takes it) and copies it to `savePath`, creating missing folders and replacing a file the user
// agreed to replace. The copy is written beside `savePath` and renamed into place, so a failed
// copy never leaves a cut file under the chosen name. `downloaded` is gone afterwards.
[[nodiscard]] bool SaveDownload(const std::filesystem::path& downloaded, const std::string& address,
                                inet::UrlCache* cache, const std::filesystem::path& savePath);

}  // namespace kavo::downloader
