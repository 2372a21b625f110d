/*
 * Stands in for a real message box by logging each call and choosing its answer from prepared
 * ones. One mutex guards the queue, the default and the log, and the readers return copies, so
 * results stay valid while other threads go on calling.
 */
#include "platform/ui/MessageBoxRecorder.h"

namespace kavo::ui {

int MessageBoxRecorder::Show(QWidget* owner, const std::string& text, const std::string& caption,
                             unsigned flags) {
    std::lock_guard lock(mutex_);
    int answer = DefaultButtonAnswer(flags);
    if (!answers_.empty()) {
        answer = answers_.front();
        answers_.pop_front();
    } else if (defaultAnswer_) {
        answer = *defaultAnswer_;
    }
    // Logged under the same lock that took the answer, so the log order matches the queue order.
    calls_.push_back({owner, text, caption, flags, answer});
    return answer;
}

void MessageBoxRecorder::QueueAnswer(int answer) {
    std::lock_guard lock(mutex_);
    answers_.push_back(answer);
}

void MessageBoxRecorder::SetDefaultAnswer(std::optional<int> answer) {
    std::lock_guard lock(mutex_);
    defaultAnswer_ = answer;
}

std::vector<MessageBoxRecorder::Call> MessageBoxRecorder::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::size_t MessageBoxRecorder::count() const {
    std::lock_guard lock(mutex_);
    return calls_.size();
}

MessageBoxRecorder::Call MessageBoxRecorder::last() const {
    std::lock_guard lock(mutex_);
    return calls_.empty() ? Call{} : calls_.back();
}

// The default answer is kept; only SetDefaultAnswer with nullopt removes it.
void MessageBoxRecorder::Clear() {
    std::lock_guard lock(mutex_);
    calls_.clear();
    answers_.clear();
}

}  // namespace kavo::ui
