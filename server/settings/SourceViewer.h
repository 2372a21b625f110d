#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "server/engine/TargetItem.h"

class QWidget;

namespace kavo::ui {
class MessageBoxService;
class ShellService;
}  // namespace kavo::ui

namespace kavo::settings {

// A new viewer file name in the server's temporary folder: prefix "Srv", extension "txt".
[[nodiscard]] std::optional<std::filesystem::path> MakeViewerFileName(
    const std::filesystem::path& tmpDir);

// The viewer text with "\n" line ends: the item's target URL, size and META text, the header
// title, `header` unchanged, the source title and `source` unchanged. The size line and the
// source title carry "（フィルタ適応後）" when the item has a filter. CP932.
[[nodiscard]] std::string ViewerText(const engine::TargetItem& item, const std::string& header,
                                     const std::string& source);

// Writes ViewerText to `file` as a text file: every line feed byte (those inside the header and
// the source too) becomes CR LF. Creates or overwrites the file; false when it cannot be written.
bool WriteViewerFile(const std::filesystem::path& file, const engine::TargetItem& item,
                     const std::string& header, const std::string& source);

// The browser's source editor: the default value of the key "SOFTWARE\Microsoft\Internet
// Explorer\View Source Editor\Editor Name" of HKEY_LOCAL_MACHINE (at most 260 bytes with its
// terminator), or "notepad.exe" when it cannot be read.
[[nodiscard]] std::string SourceEditor();

// Opens `file` in `editor` through the shell, the file as the editor's one argument. On this
// desktop "notepad.exe" stands for the desktop's text editor: the file is handed to the shell's
// default action for it. False when nothing could be started.
bool OpenInEditor(ui::ShellService& shell, const std::string& editor,
                  const std::filesystem::path& file);

// What the settings window does when the viewer fetch of `item` delivered: writes the viewer
// file `file` and opens it in SourceEditor(). Failures are not reported (false).
bool ShowHeaderAndSource(ui::ShellService& shell, const std::filesystem::path& file,
                         const engine::TargetItem& item, const std::string& header,
                         const std::string& source);

// The message of a failed viewer fetch: "<target URL>の\nHTMLヘッダ/ソースの取得に失敗しました",
// caption "HTMLヘッダ/ソースの取得に失敗", information icon, owned by `owner`.
void ShowViewerFetchFailed(ui::MessageBoxService& boxes, QWidget* owner,
                           const engine::TargetItem& item);

}  // namespace kavo::settings
