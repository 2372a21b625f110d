#pragma once

// What the toolbar does with a text the user entered in the combo box or the quick-search
// dialog: open an update item of that name, download an address, run a script, or search.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace kavo::ui {
class ShellService;
}

namespace kavo::search {

class CSearchBar;

// How a text was entered: plain Enter, Shift (a new window), Ctrl (a script command).
inline constexpr int kQueryInWindow = 0;
inline constexpr int kQueryInNewWindow = 1;
inline constexpr int kQueryScript = 2;

// The longest text taken from the combo box, in bytes.
inline constexpr std::size_t kMaxQueryBytes = 1999;

// The parts of the toolbar a query reaches.
struct QueryDispatchTarget {
    CSearchBar* bar = nullptr;
    // The toolbar's Navigate(url, newWindow).
    std::function<void(const std::string& url, bool newWindow)> navigate;
    // The checker's ItemOpenUrl: the open address of the update item named by the text, or none.
    // Unset while no checker is connected.
    std::function<std::optional<std::string>(const std::string& text)> itemOpenUrl;
    // The checker's InsertSearchHistory; unset while no checker is connected.
    std::function<void(const std::string& text)> insertSearchHistory;
    // Sets the toolbar's user-click flag, so that a window this search opens is let through.
    std::function<void()> setUserClick;
    // Where the downloader is started; null: the process's shell service.
    ui::ShellService* shell = nullptr;
    std::filesystem::path downloader;
};

// `text` cut to at most `maxBytes` bytes, never inside a double-byte character (CP932).
std::string LimitQueryText(std::string text, std::size_t maxBytes);

// The downloader program beside the library: "Zunder" in the toolbar's program folder.
std::filesystem::path DownloaderProgram();

// Runs the text (CP932) in `mode`; an empty text does nothing.
void DispatchQuery(std::string text, int mode, const QueryDispatchTarget& target);

}  // namespace kavo::search
