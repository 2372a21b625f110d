#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/MessageBox.h"

namespace kavo::ui {

// A message box service for tests: shows nothing, records every call and answers as told. Answers
// come from the queue first, then from the default answer; without either, a box answers with
// its default button (as if the user pressed Enter). Safe to use from several threads.
class MessageBoxRecorder : public MessageBoxService {
  public:
    struct Call {
        QWidget* owner = nullptr;
        std::string text;
        std::string caption;
        unsigned flags = 0;
        int answer = 0;
    };

    int Show(QWidget* owner, const std::string& text, const std::string& caption,
             unsigned flags) override;

    void QueueAnswer(int answer);
    void SetDefaultAnswer(std::optional<int> answer);

    std::vector<Call> calls() const;
    std::size_t count() const;
    // The last call; a default Call when there was none.
    Call last() const;
    void Clear();

  private:
    mutable std::mutex mutex_;
    std::deque<int> answers_;
    std::optional<int> defaultAnswer_;
    std::vector<Call> calls_;
};

}  // namespace kavo::ui
