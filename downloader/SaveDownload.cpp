#include "downloader/SaveDownload.h"

#include <unistd.h>

#include <system_error>

namespace kavo::downloader {

namespace fs = std::filesystem;

namespace {

bool CopyInto(const fs::path& source, const fs::path& target) {
    std::error_code ec;
    const fs::path folder = target.parent_path();
    if (!folder.empty()) {
        fs::create_directories(folder, ec);
    }
    const fs::path temp =
        folder / (".zunder-" + std::to_string(::getpid()) + "-" + target.filename().string());
    if (!fs::copy_file(source, temp, fs::copy_options::overwrite_existing, ec)) {
        fs::remove(temp, ec);
        return false;
    }
    fs::rename(temp, target, ec);
    if (ec) {
        fs::remove(temp, ec);
        return false;
    }
    return true;
}

}  // namespace

bool SaveDownload(const fs::path& downloaded, bool owned, const fs::path& savePath) {
    const bool copied = CopyInto(downloaded, savePath);
    if (owned) {
        std::error_code ec;
        fs::remove(downloaded, ec);
    }
    return copied;
}

}  // namespace kavo::downloader
