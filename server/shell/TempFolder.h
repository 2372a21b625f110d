#pragma once

#include <filesystem>

namespace kavo::shell {

// The server's temporary folder "Tmp" beside the per-user folders (that is, beside the program
// unless its folder cannot be written). Temporary file names come from
// engine::MakeTmpFileName on path(); the whole folder goes at the server's end and on the
// end-of-session message.
class TempFolder {
  public:
    explicit TempFolder(const std::filesystem::path& programFolder)
        : path_(programFolder / "Tmp") {}

    const std::filesystem::path& path() const { return path_; }

    // Creates the folder; an existing one is fine. False when it cannot be made.
    [[nodiscard]] bool Create() const;
    // Deletes the folder with everything in it, except entries whose names begin with "." (and
    // so the folder itself when one is there). A link is removed, never followed. Failures are
    // ignored.
    void Delete() const;

  private:
    std::filesystem::path path_;
};

// Deletes `folder` as TempFolder::Delete does.
void DeleteFolderTree(const std::filesystem::path& folder);

}  // namespace kavo::shell
