#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/EnumString.h"

namespace kavo::engine {

// The words searched for from every toolbar, kept by the server: at most 20, oldest first, in
// section "History" of the general settings file (Key0 = the oldest). Insertions and their write
// to the file happen under one lock.
class SearchHistory {
  public:
    static constexpr std::size_t kMaxWords = 20;
    static constexpr const char* kSection = "History";

    // `settingsFile` gives the general settings file at the moment of each read or write.
    explicit SearchHistory(std::function<std::filesystem::path()> settingsFile);

    // Reads the section on the first call; later calls do nothing.
    void Load();
    // Adds a word as the most recent (an equal word moves there) and writes the list back; an
    // empty word is kept in memory but its key is removed from the file. S_OK.
    com::HRESULT Insert(std::u16string_view word);
    // A new enumerator (IUnknown, IEnumString) over the words as they are now.
    [[nodiscard]] com::HRESULT NewEnumerator(com::IUnknown** out) const;

    std::vector<std::u16string> Words() const;

  private:
    std::function<std::filesystem::path()> settingsFile_;
    mutable std::mutex mutex_;
    bool loaded_ = false;
    std::vector<std::u16string> words_;
};

}  // namespace kavo::engine
