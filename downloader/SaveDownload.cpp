#include "downloader/SaveDownload.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

namespace kavo::downloader {

namespace fs = std::filesystem;

namespace {

// Copies the bytes of `source` into a new file `target` made as the user's programs make files
// (mode 0666 less the umask): the download itself is kept private to the user, the saved file
// is not.
bool CopyContent(const fs::path& source, const fs::path& target) {
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        return false;
    }
    ::unlink(target.c_str());
    const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    bool ok = out >= 0;
    struct stat st {};
    ok = ok && ::fstat(in, &st) == 0;
    off_t left = ok ? st.st_size : 0;
    while (ok && left > 0) {
        const ssize_t sent = ::sendfile(out, in, nullptr, static_cast<std::size_t>(left));
        ok = sent > 0;
        left -= ok ? sent : 0;
    }
    ok = ok && ::fsync(out) == 0;
    if (out >= 0 && ::close(out) != 0) {
        ok = false;
    }
    ::close(in);
    return ok;
}

bool CopyInto(const fs::path& source, const fs::path& target) {
    std::error_code ec;
    const fs::path folder = target.parent_path();
    if (!folder.empty()) {
        fs::create_directories(folder, ec);
    }
    const fs::path temp =
        folder / (".zunder-" + std::to_string(::getpid()) + "-" + target.filename().string());
    if (!CopyContent(source, temp)) {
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
