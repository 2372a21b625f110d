/*
 * Holds the searched words in memory, oldest at the front, and mirrors them to numbered keys of a
 * settings section. Load fills the list once and Insert puts a word at the back, drops the front
 * one when the limit is passed and rewrites the keys. Load belongs before the first Insert,
 * because it clears the list. One mutex guards the list and the loaded flag, and readers get
 * copies.
 */
#include "server/engine/SearchHistory.h"

#include <algorithm>
#include <optional>
#include <string>

#include "common/UserFolder.h"
#include "platform/com/IgnoreFailure.h"
#include "platform/profile/Profile.h"
#include "platform/text/AnsiText.h"

namespace kavo::engine {
namespace {

using WordList = std::vector<std::u16string>;
// Values are read into 1000 bytes, the terminating zero included.
constexpr std::size_t kValueBytes = 1000;

std::string KeyName(std::size_t index) {
    return "Key" + std::to_string(index);
}

}  // namespace

SearchHistory::SearchHistory(std::function<std::filesystem::path()> settingsFile)
    : settingsFile_(std::move(settingsFile)) {}

void SearchHistory::Load() {
    std::lock_guard lock(mutex_);
    if (loaded_) {
        return;
    }
    loaded_ = true;
    words_.clear();
    const std::filesystem::path file = settingsFile_();
    // Missing keys are skipped and the gap closes: with only Key0 and Key2 present, they become
    // words 0 and 1.
    for (std::size_t i = 0; i < kMaxWords; ++i) {
        const std::string value = profile::GetString(file, kSection, KeyName(i), {}, kValueBytes);
        if (!value.empty()) {
            words_.push_back(text::AnsiToWide(value));
        }
    }
}

com::HRESULT SearchHistory::Insert(std::u16string_view word) {
    std::lock_guard lock(mutex_);
    const auto same = std::find(words_.begin(), words_.end(), word);
    if (same != words_.end()) {
        words_.erase(same);
    }
    words_.emplace_back(word);
    if (words_.size() > kMaxWords) {
        words_.erase(words_.begin());
    }
    const std::filesystem::path file = settingsFile_();
    // Moving or dropping a word shifts the positions of those after it, so the keys are rewritten
    // from Key0 on.
    for (std::size_t i = 0; i < words_.size(); ++i) {
        // An empty word has no value to write: its key is removed.
        const std::optional<std::string> value =
            words_[i].empty() ? std::nullopt : std::optional(text::WideToAnsi(words_[i]));
        IgnoreFailure(profile::WriteString(file, kSection, KeyName(i), value),
                      "the list in memory is updated all the same");
    }
    return com::S_OK;
}

com::HRESULT SearchHistory::NewEnumerator(com::IUnknown** out) const {
    if (!out) {
        return com::E_POINTER;
    }
    *out = nullptr;
    // The lock covers only the copying; the enumerator then walks its own snapshot, which later
    // insertions do not change.
    std::shared_ptr<const WordList> snapshot;
    {
        std::lock_guard lock(mutex_);
        snapshot = std::make_shared<const WordList>(words_);
    }
    com::IEnumString* e = nullptr;
    const com::HRESULT hr = com::MakeStringEnumerator(std::move(snapshot), &e);
    *out = e;
    return hr;
}

std::vector<std::u16string> SearchHistory::Words() const {
    std::lock_guard lock(mutex_);
    return words_;
}

}  // namespace kavo::engine
