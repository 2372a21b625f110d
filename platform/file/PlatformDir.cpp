/*
 * Picks the per-user state folder from environment variables, an empty one counting as unset; when
 * none is usable the path is relative to the working directory.
 */
#include "platform/file/PlatformDir.h"

#include <cstdlib>

namespace kavo::file {

std::filesystem::path PlatformDir() {
    if (const char* dir = std::getenv("KAVO_PLATFORM_DIR"); dir && *dir)
        return dir;
    std::filesystem::path data;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        data = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        data = std::filesystem::path(home) / ".local/share";
    else
        data = std::filesystem::path(".local/share");
    return data / "kavo-platform";
}

}  // namespace kavo::file
