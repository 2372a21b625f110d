/*
 * Replaces files so that readers find either the old content or the new, and clears up temporaries
 * left by writers that died. WriteFileAtomically fills a temporary beside the target and renames
 * it over the target. RemoveStaleTemporaries recognises such files by name, age and a free lock,
 * so the name pattern and the flock call must stay in step between the two.
 */
#include "platform/file/AtomicFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace kavo::file {

namespace {

// What follows ".<name>" in a temporary's name: the marker and mkstemp's six characters.
constexpr std::string_view kMarker = ".kavo-save-";
// Must match the number of X characters in the template that WriteFileAtomically builds.
constexpr std::size_t kUniqueChars = 6;

bool Fail(std::string* error, const std::string& what) {
    if (error != nullptr) {
        *error = what + ": " + std::strerror(errno);
    }
    return false;
}

}  // namespace

bool WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                         std::string* error) {
    // The temporary shares the target's folder because rename cannot move a file across file
    // systems.
    const std::filesystem::path dir =
        path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    std::string temp =
        (dir / ("." + path.filename().string() + std::string(kMarker) + "XXXXXX")).string();
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        return Fail(error, "cannot create a temporary file in " + dir.string());
    }
    // Held until the file has its final name, so that no sweep takes it for debris.
    ::flock(fd, LOCK_EX);
    struct stat old {};
    mode_t mode = 0644;
    if (::stat(path.c_str(), &old) == 0) {
        // Keeps the permission bits and drops the file type: 0100640 becomes 0640. The mode is set
        // explicitly because mkostemp creates the file as 0600.
        mode = old.st_mode & 07777;
    }
    ::fchmod(fd, mode);
    const char* p = bytes.data();
    size_t left = bytes.size();
    // write may take only part of the data, so the loop goes on from where it stopped. Empty input
    // skips it and gives an empty file.
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            // The message is built before close and unlink, which could change errno.
            Fail(error, "cannot write " + temp);
            ::close(fd);
            ::unlink(temp.c_str());
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    // The data must reach the disk before the rename, or a crash could leave the final name on an
    // incomplete file.
    if (::fsync(fd) != 0) {
        Fail(error, "cannot flush " + temp);
        ::close(fd);
        ::unlink(temp.c_str());
        return false;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        Fail(error, "cannot replace " + path.string());
        ::close(fd);
        ::unlink(temp.c_str());
        return false;
    }
    ::close(fd);
    // Make the rename itself durable.
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    // By now the file has its new name, so a folder that cannot be opened does not turn the result
    // into a failure.
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

bool IsAtomicWriteTemporary(std::string_view name) {
    // The shortest match has 2 + 11 + 6 = 19 characters, such as ".a.kavo-save-Ab12Cd", where the
    // marker starts at 2. Counting from the end lets the original name contain the marker itself.
    if (name.size() < 2 + kMarker.size() + kUniqueChars || name.front() != '.') {
        return false;
    }
    const std::size_t marker = name.size() - kUniqueChars - kMarker.size();
    if (name.substr(marker, kMarker.size()) != kMarker) {
        return false;
    }
    for (char c : name.substr(name.size() - kUniqueChars)) {
        const bool alnum =
            (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!alnum) {
            return false;
        }
    }
    return true;
}

int RemoveStaleTemporaries(const std::filesystem::path& folder, std::chrono::seconds minimumAge) {
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) {
        return 0;
    }
    const std::filesystem::file_time_type now = std::filesystem::file_time_type::clock::now();
    int removed = 0;
    for (const std::filesystem::directory_entry& entry : it) {
        const std::string name = entry.path().filename().string();
        if (!IsAtomicWriteTemporary(name) || entry.is_symlink(ec) || !entry.is_regular_file(ec)) {
            continue;
        }
        const std::filesystem::file_time_type written = entry.last_write_time(ec);
        // The age test also protects a temporary whose writer has created it but not yet locked
        // it, as long as minimumAge is above zero. A file dated in the future is kept.
        if (ec || now - written < minimumAge) {
            continue;
        }
        const int fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) {
            continue;
        }
        // A writer still at work holds the lock.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlink(entry.path().c_str()) == 0) {
            ++removed;
        }
        ::close(fd);
    }
    return removed;
}

// An empty file gives an empty string, while nullopt means it could not be opened or read; a read
// error discards what was read before it.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string out;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}

}  // namespace kavo::file
