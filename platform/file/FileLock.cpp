/*
 * Opens or creates the companion lock file and waits in flock for it; the descriptor in fd_
 * carries the lock, and -1 means that none was taken.
 */
#include "platform/file/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace kavo::file {

FileLock::FileLock(const std::filesystem::path& file, Mode mode) {
    std::filesystem::path lockPath = file;
    lockPath += ".lock";
    fd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        return;
    }
    int op = mode == Mode::Exclusive ? LOCK_EX : LOCK_SH;
    // A signal can interrupt the wait, so EINTR asks again.
    while (::flock(fd_, op) != 0) {
        if (errno != EINTR) {
            ::close(fd_);
            fd_ = -1;
            return;
        }
    }
}

FileLock::~FileLock() {
    if (fd_ >= 0) {
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
    }
}

}  // namespace kavo::file
