/*
 * Sorts an entered text into one of four outcomes, where the first match wins: script command,
 * update item, download, search. The first three clear the bar's word buttons, since their text is
 * no set of search words; a search leaves that to the bar, which sets new words itself. The bar is
 * required, while the callbacks in the target are optional and skipped when unset.
 */
#include "toolbar/search/QueryDispatch.h"

#include <string_view>

#include "common/UserFolder.h"
#include "platform/com/IgnoreFailure.h"
#include "platform/text/MbcsString.h"
#include "platform/ui/Services.h"
#include "toolbar/band/TovelModule.h"
#include "toolbar/search/SearchBar.h"

namespace kavo::search {
namespace {

// The downloader gets the address as its one argument, never through a command interpreter.
void StartDownloader(const QueryDispatchTarget& target, const std::string& address) {
    ui::ShellService& shell = target.shell != nullptr ? *target.shell : ui::GetShellService();
    const std::filesystem::path program =
        target.downloader.empty() ? DownloaderProgram() : target.downloader;
    IgnoreFailure(shell.Open(program.string(), {address}),
                  "the shell tells what it could not open");
}

}  // namespace

std::string LimitQueryText(std::string text, std::size_t maxBytes) {
    return text::CutAnsi(text, maxBytes);
}

std::filesystem::path DownloaderProgram() {
    return tovel::TovelUserFolder().ProgramFolder() / "Zunder";
}

void DispatchQuery(std::string text, int mode, const QueryDispatchTarget& target) {
    text = LimitQueryText(std::move(text), kMaxQueryBytes);
    if (text.empty() || target.bar == nullptr) {
        return;
    }
    CSearchBar& bar = *target.bar;
    if (mode == kQueryScript) {
        bar.ClearWords();
        bar.RunScriptCommand(text, false);
        return;
    }
    // A matching item ends the dispatch even when no navigate callback is set.
    if (target.itemOpenUrl) {
        if (const std::optional<std::string> url = target.itemOpenUrl(text)) {
            bar.ClearWords();
            if (target.navigate) {
                target.navigate(*url, mode == kQueryInNewWindow);
            }
            return;
        }
    }
    if (text.starts_with("http://") || text.starts_with("ftp://")) {
        bar.ClearWords();
        StartDownloader(target, text);
        return;
    }
    if (text.starts_with("ttp://")) {
        bar.ClearWords();
        StartDownloader(target, "h" + text);
        return;
    }
    // Reached only by real searches, so scripts, items and downloads do not enter the history.
    if (target.insertSearchHistory) {
        target.insertSearchHistory(text);
    }
    if (target.setUserClick) {
        target.setUserClick();
    }
    bar.Search(text, mode == kQueryInNewWindow);
}

}  // namespace kavo::search
