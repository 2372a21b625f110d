#pragma once

#include <filesystem>
#include <string>

namespace kavo::installer {

// The user's applications folder, where desktop launchers go:
// ${XDG_DATA_HOME:-~/.local/share}/applications.
std::filesystem::path ApplicationsFolder();

// The launcher files the installer writes there.
inline constexpr const char* kBrowserLauncher = "kavo-browser.desktop";
inline constexpr const char* kSettingsLauncher = "kavo-oskel-settings.desktop";

// Writes the launchers of the browser with the toolbar and of Oskel's settings window, both
// starting programs of `programFolder`; false when one could not be written (or the folder's
// path cannot be put on a launcher's command line).
[[nodiscard]] bool WriteLaunchers(const std::filesystem::path& programFolder,
                                  const std::filesystem::path& applications);

// Removes both launchers; missing ones are fine.
void RemoveLaunchers(const std::filesystem::path& applications);

// `path` as one argument of a launcher's Exec line (quoted, with the characters the desktop
// entry format reserves escaped); empty when it holds a line break.
std::string ExecArgument(const std::string& path);

}  // namespace kavo::installer
