#include "server/engine/SearchHistory.h"

#include <algorithm>
#include <new>
#include <optional>
#include <string>

#include "common/UserFolder.h"
#include "platform/com/Bstr.h"
#include "platform/com/ComObject.h"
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

class StringEnumerator final : public com::ComObject<com::IEnumString> {
  public:
    explicit StringEnumerator(std::shared_ptr<const WordList> words) : words_(std::move(words)) {}

    com::HRESULT Next(std::uint32_t count, char16_t** strings, std::uint32_t* fetched) override {
        if (!strings || !fetched) {
            return com::E_POINTER;
        }
        *fetched = 0;
        const std::size_t left = words_->size() - position_;
        const std::size_t n = std::min<std::size_t>(count, left);
        for (std::size_t i = 0; i < n; ++i) {
            strings[i] = com::CoTaskMemDup((*words_)[position_ + i]);
            if (!strings[i]) {
                for (std::size_t j = 0; j < i; ++j) {
                    com::CoTaskMemFree(strings[j]);
                    strings[j] = nullptr;
                }
                return com::E_OUTOFMEMORY;
            }
        }
        position_ += n;
        *fetched = static_cast<std::uint32_t>(n);
        return n == count ? com::S_OK : com::S_FALSE;
    }

    com::HRESULT Skip(std::uint32_t count) override {
        if (words_->size() - position_ < count) {
            return com::S_FALSE;
        }
        position_ += count;
        return com::S_OK;
    }

    com::HRESULT Reset() override {
        position_ = 0;
        return com::S_OK;
    }

    com::HRESULT Clone(com::IEnumString** out) override {
        return MakeStringEnumerator(words_, out);
    }

  private:
    ~StringEnumerator() override = default;

    std::shared_ptr<const WordList> words_;
    std::size_t position_ = 0;
};

}  // namespace

com::HRESULT MakeStringEnumerator(std::shared_ptr<const WordList> words, com::IEnumString** out) {
    if (!out) {
        return com::E_POINTER;
    }
    *out = nullptr;
    StringEnumerator* e = new (std::nothrow) StringEnumerator(std::move(words));
    if (!e) {
        return com::E_OUTOFMEMORY;
    }
    *out = e;
    return com::S_OK;
}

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
    std::shared_ptr<const WordList> snapshot;
    {
        std::lock_guard lock(mutex_);
        snapshot = std::make_shared<const WordList>(words_);
    }
    com::IEnumString* e = nullptr;
    const com::HRESULT hr = MakeStringEnumerator(std::move(snapshot), &e);
    *out = e;
    return hr;
}

std::vector<std::u16string> SearchHistory::Words() const {
    std::lock_guard lock(mutex_);
    return words_;
}

}  // namespace kavo::engine
