#pragma once

#include <filesystem>

namespace kavo::downloader {

// The section "Zunder" of the general settings file, read and written key by key.
class ZunderSettings {
  public:
    explicit ZunderSettings(std::filesystem::path file) : file_(std::move(file)) {}

    // "AutoClose": close the dialog once a download has succeeded (default on).
    bool AutoClose() const;
    void SetAutoClose(bool on) const;

    // "Folder": the folder of the last saved file; empty when none was saved yet.
    std::filesystem::path Folder() const;
    void SetFolder(const std::filesystem::path& folder) const;

    const std::filesystem::path& file() const { return file_; }

  private:
    std::filesystem::path file_;
};

}  // namespace kavo::downloader
