#pragma once

#include <cstddef>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace kavo::ui {

// What a save-file dialog is asked. Texts are CP932 bytes.
struct SaveFileRequest {
    QWidget* owner = nullptr;
    std::string title;
    std::string filterName;     // "All Files(*.*)"
    std::string filterPattern;  // "*.*"; every file matches it
    // The file box pre-filled with this path (folder + name), or, when it is empty, the dialog
    // starts in `startFolder`.
    std::filesystem::path initialFile;
    std::filesystem::path startFolder;
    bool overwritePrompt = true;  // ask before an existing file is replaced
    // The longest path (in bytes of its native spelling) the caller can take; a longer choice
    // is refused like a cancel.
    std::size_t maxPathBytes = 259;
};

// Asks the user where to save a file. nullopt when the user cancels.
class SaveFileDialogService {
  public:
    virtual ~SaveFileDialogService() = default;
    virtual std::optional<std::filesystem::path> Ask(const SaveFileRequest& request) = 0;
};

// For tests: shows nothing, records every request and answers from its queue, then with its
// default answer (none: cancel). Safe to use from several threads.
class SaveFileDialogRecorder : public SaveFileDialogService {
  public:
    std::optional<std::filesystem::path> Ask(const SaveFileRequest& request) override;

    void QueueAnswer(std::optional<std::filesystem::path> answer);
    void SetDefaultAnswer(std::optional<std::filesystem::path> answer);
    std::vector<SaveFileRequest> requests() const;
    std::size_t count() const;

  private:
    mutable std::mutex mutex_;
    std::deque<std::optional<std::filesystem::path>> answers_;
    std::optional<std::filesystem::path> defaultAnswer_;
    std::vector<SaveFileRequest> requests_;
};

// The real dialog (a QFileDialog, modal to the owner); GUI thread only. Linked from
// platform_ui_widgets.
class WidgetSaveFileDialogService : public SaveFileDialogService {
  public:
    std::optional<std::filesystem::path> Ask(const SaveFileRequest& request) override;
};

// The service in use. Until one is installed every request is answered as cancelled, so nothing
// is written where nobody chose.
SaveFileDialogService& GetSaveFileDialogService();
// Installs `service` (not owned); null restores the fallback. Returns the previous one.
SaveFileDialogService* SetSaveFileDialogService(SaveFileDialogService* service);

}  // namespace kavo::ui
