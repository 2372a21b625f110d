#pragma once

#include <filesystem>
#include <memory>

namespace kavo::file {

// An exclusive advisory lock on a folder itself (no file is made for it), held for the object's
// life by one process of the system. Not inherited by programs the holder starts.
class FolderLock {
  public:
    // The lock, or null when another process holds it or the folder cannot be opened.
    static std::unique_ptr<FolderLock> TryTake(const std::filesystem::path& folder);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

  private:
    explicit FolderLock(int fd) : fd_(fd) {}
    int fd_;
};

}  // namespace kavo::file
