/*
 * Runs a modal save dialog set up from a request and returns the chosen path, or nullopt when the
 * user cancels or the path is too long.
 */
#include <QFileDialog>
#include <QString>

#include "platform/text/AnsiText.h"
#include "platform/ui/SaveFileDialog.h"

namespace kavo::ui {

namespace {

QString NativePath(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

}  // namespace

std::optional<std::filesystem::path> WidgetSaveFileDialogService::Ask(
    const SaveFileRequest& request) {
    QFileDialog dialog(request.owner, text::AnsiToQString(request.title));
    dialog.setObjectName(QStringLiteral("KavoSaveFileDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.overwritePrompt);
    // "*.*" means every file here, also those without a dot in their name.
    const QString pattern = request.filterPattern == "*.*"
                                ? QStringLiteral("*")
                                : text::AnsiToQString(request.filterPattern);
    // Qt reads the pattern from the parentheses: a name "Text" with "*.txt" becomes "Text
    // (*.txt)".
    dialog.setNameFilter(text::AnsiToQString(request.filterName) + QStringLiteral(" (") + pattern +
                         QStringLiteral(")"));
    // The initial file takes precedence over the start folder. Given "/a/b.txt", the dialog opens
    // in "/a" with "b.txt" filled in; a bare "b.txt" leaves the dialog's own folder, and
    // startFolder is not consulted.
    if (!request.initialFile.empty()) {
        if (request.initialFile.has_parent_path()) {
            dialog.setDirectory(NativePath(request.initialFile.parent_path()));
        }
        dialog.selectFile(NativePath(request.initialFile.filename()));
    } else if (!request.startFolder.empty()) {
        dialog.setDirectory(NativePath(request.startFolder));
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    std::filesystem::path chosen(dialog.selectedFiles().constFirst().toStdString());
    // The limit counts bytes, not characters, and a path of exactly maxPathBytes still passes.
    if (chosen.native().size() > request.maxPathBytes) {
        return std::nullopt;
    }
    return chosen;
}

}  // namespace kavo::ui
