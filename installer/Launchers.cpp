/*
 * Creates and removes the desktop entries that start the browser and the settings window.
 * WriteLaunchers quotes both program paths with ExecArgument, places them in the text built by
 * Launcher and writes the files atomically. Writing and removing use the same two file names, so
 * both must be given the same applications folder.
 */
#include "installer/Launchers.h"

#include <cstdlib>
#include <system_error>

#include "platform/file/AtomicFile.h"

namespace kavo::installer {

namespace fs = std::filesystem;

namespace {

// Inserts its arguments unchanged, so `exec` must already be escaped and no value may contain a
// line break.
std::string Launcher(const std::string& exec, const char* name, const char* nameJa,
                     const char* comment, const char* icon, const char* categories) {
    return std::string("[Desktop Entry]\n") + "Type=Application\n" + "Version=1.0\n" +
           "Name=" + name + "\n" + "Name[ja]=" + nameJa + "\n" + "Comment=" + comment + "\n" +
           "Exec=" + exec + "\n" + "Icon=" + icon + "\n" + "Terminal=false\n" +
           "Categories=" + categories + "\n";
}

}  // namespace

fs::path ApplicationsFolder() {
    // An unset, empty or relative XDG_DATA_HOME is passed over in favour of HOME.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/') {
        return fs::path(data) / "applications";
    }
    const char* home = std::getenv("HOME");
    return fs::path(home != nullptr ? home : "/") / ".local" / "share" / "applications";
}

std::string ExecArgument(const std::string& path) {
    if (path.find_first_of("\r\n") != std::string::npos) {
        return {};
    }
    // Inside the quotes '"', '`', '$' and '\' take a backslash; '%' is doubled; then the value
    // as a whole doubles every backslash.
    std::string quoted = "\"";
    for (char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            // Writes two backslashes: a$b becomes "a\\$b", and a single backslash in the path ends
            // up as four.
            quoted += "\\\\";
            quoted += c == '\\' ? "\\\\" : std::string(1, c);
        } else if (c == '%') {
            quoted += "%%";
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

bool WriteLaunchers(const fs::path& programFolder, const fs::path& applications) {
    const std::string browser = ExecArgument((programFolder / "browser").string());
    const std::string oskelctl = ExecArgument((programFolder / "oskelctl").string());
    // A quoted path has at least its two quotes, so empty can only mean a line break.
    if (browser.empty() || oskelctl.empty()) {
        return false;
    }
    std::error_code ec;
    fs::create_directories(applications, ec);
    const std::string browserEntry =
        Launcher(browser + " %u", "Kavo Browser", "Kavo ブラウザー",
                 "The browser with the Tovel toolbar", "web-browser", "Network;WebBrowser;");
    const std::string settingsEntry = Launcher(
        oskelctl + " settings", "Oskel Settings", "Oskel 設定",
        "The watched pages of the Oskel update checker", "preferences-system", "Network;Settings;");
    // If the first write fails, the second is not tried; if the second fails, the first file
    // stays.
    return file::WriteFileAtomically(applications / kBrowserLauncher, browserEntry) &&
           file::WriteFileAtomically(applications / kSettingsLauncher, settingsEntry);
}

void RemoveLaunchers(const fs::path& applications) {
    std::error_code ec;
    // The error_code form does not throw on a failed removal, so the second file is tried in any
    // case.
    fs::remove(applications / kBrowserLauncher, ec);
    fs::remove(applications / kSettingsLauncher, ec);
}

}  // namespace kavo::installer
