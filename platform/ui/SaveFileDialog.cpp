/*
 * Holds the process-wide choice of save dialog, a fallback that always cancels, and the recorder
 * that answers from prepared paths. Callers fetch the service through the getter, which picks the
 * fallback while the pointer is null.
 */
#include "platform/ui/SaveFileDialog.h"

#include <atomic>

namespace kavo::ui {

namespace {

class CancellingSaveFileDialog : public SaveFileDialogService {
  public:
    std::optional<std::filesystem::path> Ask(const SaveFileRequest&) override {
        return std::nullopt;
    }
};

CancellingSaveFileDialog g_cancelling;
// Being atomic protects the pointer, not the object behind it, which the installer must keep alive
// while it is in use.
std::atomic<SaveFileDialogService*> g_saveFileDialogs{nullptr};

}  // namespace

std::optional<std::filesystem::path> SaveFileDialogRecorder::Ask(const SaveFileRequest& request) {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    // A queued nullopt is an answer too: it cancels this one request instead of falling through to
    // the default.
    if (!answers_.empty()) {
        std::optional<std::filesystem::path> answer = answers_.front();
        answers_.pop_front();
        return answer;
    }
    return defaultAnswer_;
}

void SaveFileDialogRecorder::QueueAnswer(std::optional<std::filesystem::path> answer) {
    std::lock_guard lock(mutex_);
    answers_.push_back(std::move(answer));
}

void SaveFileDialogRecorder::SetDefaultAnswer(std::optional<std::filesystem::path> answer) {
    std::lock_guard lock(mutex_);
    defaultAnswer_ = std::move(answer);
}

std::vector<SaveFileRequest> SaveFileDialogRecorder::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t SaveFileDialogRecorder::count() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
}

SaveFileDialogService& GetSaveFileDialogService() {
    SaveFileDialogService* service = g_saveFileDialogs.load();
    return service != nullptr ? *service : g_cancelling;
}

SaveFileDialogService* SetSaveFileDialogService(SaveFileDialogService* service) {
    // The swap is one step, and the result can be passed back later to restore the earlier
    // service, null included.
    return g_saveFileDialogs.exchange(service);
}

}  // namespace kavo::ui
