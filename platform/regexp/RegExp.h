#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// The regular-expression service: an ECMAScript-style dialect over UTF-16 text.
//
// Dialect: "." matches anything but LF (CR included); "$" matches only at the end of the text
// unless Multiline is on; \s \d \w are ASCII classes; lazy quantifiers, (?:...), alternation,
// classes, \uXXXX and \xHH escapes; IgnoreCase folds Unicode letters. Offsets and lengths are in
// UTF-16 code units.
//
// Every failure (invalid pattern, match or memory limit reached) throws kavo::regexp::Error with
// a description. One object must not be used by two threads at the same time.

namespace kavo::regexp {

class Error : public std::runtime_error {
  public:
    explicit Error(const std::u16string& description);
    const std::u16string& Description() const noexcept { return description_; }

  private:
    std::u16string description_;
};

struct Match {
    std::u16string Value;
    std::size_t FirstIndex = 0;  // in UTF-16 code units
    std::size_t Length = 0;
    // Groups 1..n; a group that took no part in the match is empty.
    std::vector<std::u16string> SubMatches;
};
using MatchCollection = std::vector<Match>;

// Bounds of one match run. The defaults suit the 20 MB pages the callers meet.
struct Limits {
    std::size_t jitStackBytes = 8 * 1024 * 1024;  // the JIT's own stack; interpreter when exceeded
    std::uint32_t matchLimit = 100'000'000;       // backtracking steps per match attempt
    std::uint32_t heapLimitKiB = 256 * 1024;      // interpreter backtracking memory
};

class RegExp {
  public:
    explicit RegExp(Limits limits = {});
    ~RegExp();
    RegExp(RegExp&&) noexcept;
    RegExp& operator=(RegExp&&) noexcept;
    RegExp(const RegExp&) = delete;
    RegExp& operator=(const RegExp&) = delete;

    // The properties take effect at the next Execute, Replace or Test; an invalid pattern is
    // reported there.
    void SetPattern(std::u16string_view pattern);
    const std::u16string& Pattern() const noexcept { return pattern_; }
    void SetIgnoreCase(bool on) noexcept;
    bool IgnoreCase() const noexcept { return ignoreCase_; }
    void SetGlobal(bool on) noexcept { global_ = on; }
    bool Global() const noexcept { return global_; }
    void SetMultiline(bool on) noexcept;
    bool Multiline() const noexcept { return multiline_; }

    // Matches in order of position, non-overlapping; only the first unless Global. After an
    // empty match the search goes on one character further.
    [[nodiscard]] MatchCollection Execute(std::u16string_view text);

    // The text with the first match (or every match, with Global) replaced. In `replacement`,
    // "$&" is the match, "$1".."$9" its groups (empty when a group did not take part), "$$" a
    // dollar sign; any other "$", and "$n" beyond the pattern's groups, is taken literally.
    [[nodiscard]] std::u16string Replace(std::u16string_view text, std::u16string_view replacement);

    // Whether the pattern matches somewhere in the text.
    [[nodiscard]] bool Test(std::u16string_view text);

  private:
    struct Compiled;
    Compiled& Compile();

    Limits limits_;
    std::u16string pattern_;
    bool ignoreCase_ = false;
    bool global_ = false;
    bool multiline_ = false;
    std::unique_ptr<Compiled> compiled_;  // rebuilt when a property that shapes it changes
};

// A new object; the stand-in for creating the platform's regular-expression class.
std::unique_ptr<RegExp> CreateRegExp(Limits limits = {});

}  // namespace kavo::regexp
