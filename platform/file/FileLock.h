#pragma once

#include <filesystem>

namespace kavo::file {

// An advisory lock shared by every process of the suite that rewrites one file. The lock is held
// on a companion file ("<name>.lock" beside the file), never on the file itself, because atomic
// replacement swaps the file's inode. Blocks until the lock is granted; released on destruction.
class FileLock {
  public:
    enum class Mode { Shared, Exclusive };

    explicit FileLock(const std::filesystem::path& file, Mode mode = Mode::Exclusive);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // False when the lock file could not be opened (for example a read-only folder); the caller
    // then proceeds unlocked, as a process alone would.
    bool locked() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

}  // namespace kavo::file
