#pragma once

#include <filesystem>

namespace kavo::downloader {

// Copies a finished download to `savePath`, creating missing folders and replacing a file the
// user agreed to replace. The copy is written beside `savePath` and renamed into place, so a
// failed copy never leaves a cut file under the chosen name. When `owned` (the download is not
// the cache store's file), `downloaded` is gone afterwards.
[[nodiscard]] bool SaveDownload(const std::filesystem::path& downloaded, bool owned,
                                const std::filesystem::path& savePath);

}  // namespace kavo::downloader
