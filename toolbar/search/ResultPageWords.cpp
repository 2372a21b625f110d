/*
 * Recovers the words from a result page's address in three steps: cut out the query value, split
 * it at "+", then decode it to CP932. Each rejected address gives nullopt, so the caller can tell
 * it from a page with words.
 */
#include "toolbar/search/ResultPageWords.h"

#include <algorithm>
#include <array>

#include "common/JapaneseConverter.h"
#include "platform/text/MbcsString.h"
#include "platform/text/PercentEscape.h"

namespace kavo::search {
namespace {

bool MarksUtf8(std::string_view address) {
    static constexpr std::array<std::string_view, 4> kMarks = {"oe=utf8", "oe=UTF-8", "ie=UTF-8",
                                                               "ie=utf8"};
    for (const std::string_view mark : kMarks) {
        if (address.find(mark) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::optional<std::string> ResultPageWords(std::string_view address, std::string_view prefix) {
    if (!text::StartsWithIgnoreCase(address, prefix)) {
        return std::nullopt;
    }
    const std::size_t q = address.find("q=");
    if (q == std::string_view::npos || q + 2 >= address.size()) {
        return std::nullopt;
    }
    std::string_view value = address.substr(q + 2);
    value = value.substr(0, value.find('&'));
    if (value.empty() || value.find(':') != std::string_view::npos) {
        return std::nullopt;
    }
    std::string joined;
    std::size_t from = 0;
    // Empty pieces are skipped, so "a++b" gives "a b ". At the end of the value `plus` equals the
    // size, and `from` then passes it, which ends the loop.
    while (from <= value.size()) {
        const std::size_t plus = std::min(value.find('+', from), value.size());
        if (plus > from) {
            joined.append(value.substr(from, plus - from));
            joined += ' ';
        }
        from = plus + 1;
    }
    // Unescaping comes after the split, so a "%2B" becomes a literal plus inside a word and not a
    // separator.
    std::string words =
        common::ConvertJapanese(text::UnescapePercent(joined), common::JapaneseOutput::ShiftJis);
    if (MarksUtf8(address)) {
        words = common::FromUtf8(words);
    }
    return words;
}

}  // namespace kavo::search
