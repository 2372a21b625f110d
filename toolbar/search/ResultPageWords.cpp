#include "toolbar/search/ResultPageWords.h"

#include <algorithm>
#include <array>

#include "common/JapaneseConverter.h"
#include "platform/text/MbcsString.h"

namespace kavo::search {
namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// "%" and two hexadecimal digits become that byte; any other "%" stays.
std::string PercentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = HexValue(text[i + 1]);
            const int low = HexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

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
    while (from <= value.size()) {
        const std::size_t plus = std::min(value.find('+', from), value.size());
        if (plus > from) {
            joined.append(value.substr(from, plus - from));
            joined += ' ';
        }
        from = plus + 1;
    }
    std::string words =
        common::ConvertJapanese(PercentDecode(joined), common::JapaneseOutput::ShiftJis);
    if (MarksUtf8(address)) {
        words = common::FromUtf8(words);
    }
    return words;
}

}  // namespace kavo::search
