/*
 * Makes and removes the temporary folder; removal is a depth-first walk that carries on past
 * entries it cannot delete.
 */
#include "server/shell/TempFolder.h"

#include <system_error>

namespace kavo::shell {

bool TempFolder::Create() const {
    std::error_code ec;
    std::filesystem::create_directory(path_, ec);
    // An existing folder is no error above, so this check confirms that the path really is a
    // directory. Only the last path level is created.
    return !ec && std::filesystem::is_directory(path_, ec);
}

void TempFolder::Delete() const {
    DeleteFolderTree(path_);
}

void DeleteFolderTree(const std::filesystem::path& folder) {
    std::error_code ec;
    // symlink_status looks at the link itself, so a link passed as the folder is left alone.
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(folder, ec))) {
        return;
    }
    std::filesystem::directory_iterator it(folder, ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::filesystem::path entry = it->path();
        // A kept entry also keeps its parent folders, because removing a non-empty folder fails.
        if (entry.filename().string().starts_with('.')) {
            continue;
        }
        std::error_code statusError;
        if (std::filesystem::is_directory(std::filesystem::symlink_status(entry, statusError))) {
            DeleteFolderTree(entry);
        } else {
            // A separate error code, since an error in ec would end the loop.
            std::error_code removeError;
            std::filesystem::remove(entry, removeError);
        }
    }
    std::error_code removeError;
    std::filesystem::remove(folder, removeError);
}

}  // namespace kavo::shell
