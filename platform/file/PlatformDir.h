#pragma once

#include <filesystem>

namespace kavo::file {

// The folder where the platform stand-ins keep their per-user state (registry hives, cache store,
// protection key, Favorites): $KAVO_PLATFORM_DIR when set and not empty, otherwise
// ${XDG_DATA_HOME:-$HOME/.local/share}/kavo-platform. Read from the environment at every call,
// so a test that moves the variable sees the new folder. The folder is not created here.
std::filesystem::path PlatformDir();

}  // namespace kavo::file
