/*
 * Shows a fetched page's header and source in an editor: the pieces are joined into one text,
 * written to a file with CR LF line ends, and the file is handed to the editor named in the
 * registry or to the desktop's own. ShowHeaderAndSource runs these steps in order and stops when
 * the file cannot be written, so no editor opens on a missing text. The caller supplies the file
 * name and nothing here deletes the file afterwards.
 */
#include "server/settings/SourceViewer.h"

#include <cstdio>
#include <fstream>

#include "platform/registry/Registry.h"
#include "platform/text/AnsiText.h"
#include "platform/text/MbcsString.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Shell.h"
#include "server/engine/TmpFileName.h"

namespace kavo::settings {

namespace {

constexpr const char* kEditorKey =
    "SOFTWARE\\Microsoft\\Internet Explorer\\View Source Editor\\Editor Name";
constexpr std::size_t kEditorBufferBytes = 260;
constexpr const char* kNotepad = "notepad.exe";

std::string FilterNote(const engine::TargetItem& item) {
    return item.checkState.filterFlags != 0 ? text::FromUtf8("（フィルタ適応後）") : std::string();
}

}  // namespace

std::optional<std::filesystem::path> MakeViewerFileName(const std::filesystem::path& tmpDir) {
    return engine::MakeTmpFileName(tmpDir, "Srv", "txt");
}

std::string ViewerText(const engine::TargetItem& item, const std::string& header,
                       const std::string& source) {
    const std::string note = FilterNote(item);
    std::string out;
    out += "URL:" + item.targetUrl + "\n";
    out += "Size:" + std::to_string(item.checkState.size) + note + "\n";
    out += "MetaTag:" + item.checkState.metaText + "\n";
    out += text::FromUtf8("\n-----ヘッダ------\n\n");
    out += header;
    out += text::FromUtf8("\n-----ソース") + note + "------\n\n";
    out += source;
    return out;
}

bool WriteViewerFile(const std::filesystem::path& file, const engine::TargetItem& item,
                     const std::string& header, const std::string& source) {
    const std::string viewer = ViewerText(item, header, source);
    std::string bytes;
    // The extra sixteenth leaves room for one added CR per 16 bytes: 1600 bytes reserve 1700,
    // enough for 100 line feeds. Shorter lines only make the string grow.
    bytes.reserve(viewer.size() + viewer.size() / 16);
    // Text-mode output: every line feed is written as CR LF, whatever precedes it.
    for (char c : viewer) {
        if (c == '\n') {
            bytes += '\r';
        }
        bytes += c;
    }
    // Binary mode, because the CRs are already in the bytes and must not be added again by the
    // stream.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) {
        return false;
    }
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes what is still buffered, so a disk that fills up at the last moment shows in
    // fail(). Testing before the close would miss it.
    out.close();
    return !out.fail();
}

std::string SourceEditor() {
    registry::Key key = registry::Key::Open(registry::Hive::LocalMachine, kEditorKey);
    if (key) {
        std::optional<std::string> editor = key.GetString("", kEditorBufferBytes);
        if (editor) {
            return *editor;
        }
    }
    return kNotepad;
}

bool OpenInEditor(ui::ShellService& shell, const std::string& editor,
                  const std::filesystem::path& file) {
    const std::string path = text::FromUtf8(file.string());
    // Only the bare name counts, in any case: "NOTEPAD.EXE" goes to the default action, while a
    // name with a folder in front is started as a program.
    if (text::EqualsIgnoreCase(editor, kNotepad)) {
        return shell.Open(path);
    }
    return shell.Open(editor, {path});
}

bool ShowHeaderAndSource(ui::ShellService& shell, const std::filesystem::path& file,
                         const engine::TargetItem& item, const std::string& header,
                         const std::string& source) {
    if (!WriteViewerFile(file, item, header, source)) {
        return false;
    }
    return OpenInEditor(shell, SourceEditor(), file);
}

void ShowViewerFetchFailed(ui::MessageBoxService& boxes, QWidget* owner,
                           const engine::TargetItem& item) {
    boxes.Show(owner, item.targetUrl + text::FromUtf8("の\nHTMLヘッダ/ソースの取得に失敗しました"),
               text::FromUtf8("HTMLヘッダ/ソースの取得に失敗"), ui::MB_ICONINFORMATION);
}

}  // namespace kavo::settings
