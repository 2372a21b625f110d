/*
 * Works out the platform state folder from the environment; an empty KAVO_PLATFORM_DIR or
 * XDG_DATA_HOME counts as unset.
 */
#pragma once

#include <cstdlib>
#include <filesystem>

namespace kavo::inet::detail {

// $KAVO_PLATFORM_DIR, or ${XDG_DATA_HOME:-$HOME/.local/share}/kavo-platform; read at every call.
inline std::filesystem::path PlatformFolder() {
    if (const char* dir = std::getenv("KAVO_PLATFORM_DIR"); dir != nullptr && *dir != '\0') {
        return dir;
    }
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && *data != '\0') {
        return std::filesystem::path(data) / "kavo-platform";
    }
    // Without HOME the path starts at ".", the working directory.
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home != nullptr ? home : ".") / ".local/share/kavo-platform";
}

}  // namespace kavo::inet::detail
