/*
 * Turns points in time into HTTP date text and back, with its own tables of English names. Parsing
 * runs a cursor over the text: each successful read takes what it matched off the front, so the
 * order of the calls is the grammar. The comma after the first word, or its absence, chooses the
 * layout, and every layout ends in the same range check, which builds the result.
 */
#include "platform/inet/HttpDate.h"

#include <array>
#include <cctype>
#include <cstdio>

#include "platform/text/AsciiText.h"

namespace kavo::inet {

namespace {

using namespace std::chrono;

// Sunday comes first because weekday::c_encoding() counts from Sunday as 0. The entries are string
// literals, so data() ends in a null as the %s in FormatHttpDate needs.
constexpr std::array<std::string_view, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 7> kLongDays = {"sunday",   "monday", "tuesday", "wednesday",
                                                       "thursday", "friday", "saturday"};
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A small cursor over the date text.
class Reader {
  public:
    explicit Reader(std::string_view text) : text_(text) {}

    bool AtEnd() const { return text_.empty(); }

    void SkipBlanks() { text_ = text::TrimLeftAscii(text_); }

    // Consumes the character only on a match, so a caller can test for one layout and go on with
    // another.
    bool Literal(char c) {
        if (text_.empty() || text_.front() != c) {
            return false;
        }
        text_.remove_prefix(1);
        return true;
    }

    std::string_view Word() {
        std::size_t n = 0;
        while (n < text_.size() && std::isalpha(static_cast<unsigned char>(text_[n]))) {
            ++n;
        }
        std::string_view word = text_.substr(0, n);
        text_.remove_prefix(n);
        return word;
    }

    // Exactly `minDigits` to `maxDigits` decimal digits.
    std::optional<int> Number(std::size_t minDigits, std::size_t maxDigits) {
        std::size_t n = 0;
        int value = 0;
        while (n < text_.size() && n < maxDigits &&
               std::isdigit(static_cast<unsigned char>(text_[n]))) {
            value = value * 10 + (text_[n] - '0');
            ++n;
        }
        // A digit left over after maxDigits fails the read: Number(2, 2) on "123" gives nullopt
        // and consumes nothing.
        if (n < minDigits ||
            (n < text_.size() && std::isdigit(static_cast<unsigned char>(text_[n])))) {
            return std::nullopt;
        }
        text_.remove_prefix(n);
        return value;
    }

  private:
    std::string_view text_;
};

std::optional<int> MonthIndex(std::string_view word) {
    for (std::size_t i = 0; i < kMonths.size(); ++i) {
        if (text::EqualsNoCaseAscii(word, kMonths[i])) {
            // chrono::month counts from 1, so "Jan" at index 0 gives 1.
            return static_cast<int>(i) + 1;
        }
    }
    return std::nullopt;
}

bool IsDayName(std::string_view word, bool longForm) {
    for (std::size_t i = 0; i < kDays.size(); ++i) {
        if (text::EqualsNoCaseAscii(word, longForm ? kLongDays[i] : kDays[i])) {
            return true;
        }
    }
    return false;
}

// "hh:mm:ss"
bool ReadTime(Reader& in, int& h, int& m, int& s) {
    std::optional<int> hh = in.Number(2, 2);
    if (!hh || !in.Literal(':')) {
        return false;
    }
    std::optional<int> mm = in.Number(2, 2);
    if (!mm || !in.Literal(':')) {
        return false;
    }
    std::optional<int> ss = in.Number(2, 2);
    if (!ss) {
        return false;
    }
    h = *hh;
    m = *mm;
    s = *ss;
    return true;
}

// The fields arrive checked for their digit count only, so ranges are tested here. Without ok(),
// 30 February would roll over into March when converted to sys_days.
std::optional<sys_seconds> Make(int year, int month, int day, int h, int m, int s) {
    year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                        std::chrono::day(static_cast<unsigned>(day))};
    // 60 seconds is a leap second, which HTTP allows; it reads as the next second.
    if (!date.ok() || h > 23 || m > 59 || s > 60) {
        return std::nullopt;
    }
    // Second 60 carries over: 23:59:60 on 31 December becomes 00:00:00 on 1 January.
    return sys_days(date) + hours(h) + minutes(m) + seconds(s);
}

bool ReadGmt(Reader& in) {
    in.SkipBlanks();
    if (!text::EqualsNoCaseAscii(in.Word(), "GMT")) {
        return false;
    }
    in.SkipBlanks();
    return in.AtEnd();
}

}  // namespace

std::string FormatHttpDate(sys_seconds time) {
    // Rounding down keeps times before 1970 right: one second before the epoch is 31 December 1969
    // with a clock of 23:59:59, not 1 January with a negative clock.
    sys_days day = floor<days>(time);
    year_month_day date(day);
    hh_mm_ss<seconds> clock(time - day);
    weekday wd(day);
    char buffer[64];
    std::snprintf(
        buffer, sizeof buffer, "%s, %02u %s %04d %02d:%02d:%02d GMT", kDays[wd.c_encoding()].data(),
        static_cast<unsigned>(date.day()), kMonths[static_cast<unsigned>(date.month()) - 1].data(),
        static_cast<int>(date.year()), static_cast<int>(clock.hours().count()),
        static_cast<int>(clock.minutes().count()), static_cast<int>(clock.seconds().count()));
    return buffer;
}

std::optional<sys_seconds> ParseHttpDate(std::string_view text) {
    Reader in(text);
    in.SkipBlanks();
    std::string_view dayName = in.Word();
    int h = 0, m = 0, s = 0;
    if (in.Literal(',')) {
        if (!IsDayName(dayName, false) && !IsDayName(dayName, true)) {
            return std::nullopt;
        }
        in.SkipBlanks();
        std::optional<int> day = in.Number(1, 2);
        std::optional<int> month, year;
        // No blanks are skipped before this test, so only a '-' straight after the day selects the
        // RFC 850 layout.
        if (in.Literal('-')) {
            // RFC 850: "Sunday, 06-Nov-94 08:49:37 GMT". Some servers send this layout after a
            // short day name, or with four digits of year; both are taken as they are.
            month = MonthIndex(in.Word());
            if (!in.Literal('-')) {
                return std::nullopt;
            }
            year = in.Number(2, 4);
            // 94 becomes 1994 and 06 becomes 2006, while 1994 passes unchanged.
            if (year && *year < 100) {
                *year += *year < 70 ? 2000 : 1900;
            }
        } else {
            // RFC 1123: "Sun, 06 Nov 1994 08:49:37 GMT"
            in.SkipBlanks();
            month = MonthIndex(in.Word());
            in.SkipBlanks();
            year = in.Number(4, 4);
        }
        in.SkipBlanks();
        // The order in this condition is also the reading order: the time must be taken off the
        // cursor before the zone is looked for.
        if (!day || !month || !year || !ReadTime(in, h, m, s) || !ReadGmt(in)) {
            return std::nullopt;
        }
        return Make(*year, *month, *day, h, m, s);
    }
    // asctime: "Sun Nov  6 08:49:37 1994"
    if (!IsDayName(dayName, false)) {
        return std::nullopt;
    }
    in.SkipBlanks();
    std::optional<int> month = MonthIndex(in.Word());
    // asctime pads a one-digit day with a second blank, which is skipped here as well.
    in.SkipBlanks();
    std::optional<int> day = in.Number(1, 2);
    in.SkipBlanks();
    if (!month || !day || !ReadTime(in, h, m, s)) {
        return std::nullopt;
    }
    in.SkipBlanks();
    std::optional<int> year = in.Number(4, 4);
    in.SkipBlanks();
    // This layout has no zone, so the year must be the last thing in the text.
    if (!year || !in.AtEnd()) {
        return std::nullopt;
    }
    return Make(*year, *month, *day, h, m, s);
}

}  // namespace kavo::inet
