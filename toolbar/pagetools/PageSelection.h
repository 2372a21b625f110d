#pragma once

// The selection tools of the page menu: the user's selection found across frames, every address
// written in the selected text opened in a new window (also those written without their leading
// "h"), and the selection's HTML shown in the source editor.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/com/ComPtr.h"

namespace kavo::browser {
class IHTMLDocument2;
class IHTMLTxtRange;
}  // namespace kavo::browser
namespace kavo::regexp {
class RegExp;
}
namespace kavo::ui {
class ShellService;
}

namespace kavo::pagetools {

inline constexpr std::uint32_t kCommandOpenSelectedUrls = 32817;
inline constexpr std::uint32_t kCommandShowSelectedHtml = 32810;

// The selection of a document: in a frameset the last frame (in frame order) that has one; in a
// page with inline frames its own, else that of its frames; otherwise its own. Null when nothing
// is selected (a range whose HTML text is empty).
com::ComPtr<browser::IHTMLTxtRange> FindSelection(browser::IHTMLDocument2* document);

// The addresses in a text (CP932): every match of "ttp://..." with "h" put before it, in order.
// `regexp` is the toolbar's regular-expression object; a failing match finds nothing.
std::vector<std::string> AddressesInText(regexp::RegExp& regexp, const std::string& text);

// Opens every address of the selection's plain text with `navigate(address, true)`.
void OpenSelectedAddresses(browser::IHTMLDocument2* document, regexp::RegExp& regexp,
                           const std::function<void(const std::string&, bool)>& navigate);

// Writes the selection's HTML text into `tmpFile()` (a fresh name, nullopt when none can be had)
// and opens it in the browser's source editor. False when nothing was shown.
bool ShowSelectedHtml(browser::IHTMLDocument2* document,
                      const std::function<std::optional<std::filesystem::path>()>& tmpFile,
                      ui::ShellService& shell);

// The browser's source editor from the registry, or "notepad.exe".
std::string SourceEditor();

}  // namespace kavo::pagetools
