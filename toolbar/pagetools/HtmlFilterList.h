#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/regexp/RegExp.h"

// The HTML filters of "HtmlFilter.ini": regular expressions with a replacement text that rewrite
// the body of every page the browser loads while they are on.
namespace kavo::pagetools {

// Every section whose name starts with "Filter" (any case) gets a command number from this one
// up, in file order, whether it is loaded or not.
inline constexpr int kFirstFilterCommand = 500;

inline constexpr char kFilterDefaultName[] = "\x96\xBC\x96\xB3\x82\xB5";  // "名無し" in CP932
inline constexpr char kNoPattern[] = "NOSETTING-DUMMY-";
// The longest display name, in bytes.
inline constexpr std::size_t kFilterNameMaxBytes = 499;
// How much of the section-name list is read.
inline constexpr std::size_t kSectionNamesBytes = 10240;

struct HtmlFilter {
    std::string section;  // CP932
    std::string name;     // CP932, the text of the menu item
    int command = 0;
    bool on = false;
    bool ignoreCase = false;
    std::u16string pattern;
    std::u16string replacement;
};

// The filters of one file and the regular-expression object they run on. Safe to use from
// several threads: the on flags are read and switched under one lock, and the regular-expression
// object is used by one thread at a time.
class HtmlFilterList {
  public:
    explicit HtmlFilterList(std::unique_ptr<regexp::RegExp> regexp);

    // Reads the filters of `file`, replacing the list; a missing file gives an empty list.
    void Load(const std::filesystem::path& file);

    // A copy of the list, in file order.
    std::vector<HtmlFilter> Filters() const;
    // The first number after the filter sections' numbers.
    int NextCommand() const;

    // Whether `number` belongs to a loaded filter; for such a number its on flag is inverted.
    bool ToggleByCommand(int number);
    bool AnyOn() const;

    // The text rewritten by every filter that is on, in list order; a filter that fails (invalid
    // pattern, match limit reached, out of memory) leaves the text as it was.
    std::u16string Apply(std::u16string text);

    // Writes each filter's on flag as "Apply" ("1" or "0") into its section of the file the
    // list was loaded from. False when a write failed.
    [[nodiscard]] bool SaveApplyFlags() const;

  private:
    mutable std::mutex listMutex_;
    std::filesystem::path file_;
    std::vector<HtmlFilter> filters_;
    int nextCommand_ = kFirstFilterCommand;

    std::mutex regexpMutex_;
    std::unique_ptr<regexp::RegExp> regexp_;
};

// The filter list of the process: built from the user's "HtmlFilter.ini" by the first successful
// LoadFilters() and kept until the process ends. False when the regular-expression object cannot
// be created.
[[nodiscard]] bool LoadFilters();
// The same from `file` (the toolbar's own user folder's).
[[nodiscard]] bool LoadFilters(const std::filesystem::path& file);
// Null until LoadFilters() has succeeded.
HtmlFilterList* ProcessFilters();

}  // namespace kavo::pagetools
