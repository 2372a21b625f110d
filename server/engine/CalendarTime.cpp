/*
 * Converts calendar times to and from epoch seconds and automation dates. The common ground is a
 * day number relative to 1970-01-01, with the time of day handled separately. Input is validated
 * before the arithmetic and results after it, so a date that leaves the years 1 to 9999 comes back
 * as nullopt.
 */
#include "server/engine/CalendarTime.h"

#include <cmath>
#include <ctime>

namespace kavo::engine {
namespace {

constexpr int64_t kSecondsPerDay = 86400;
// Days from 1970-01-01 to 1899-12-30, the automation-date epoch.
constexpr int64_t kAutomationEpochDays = -25569;

bool IsLeapYear(int64_t y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int DaysInMonth(int64_t y, int m) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeapYear(y) ? 29 : kDays[m - 1];
}

// Proleptic Gregorian day number relative to 1970-01-01 (H. Hinnant's civil algorithms).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
    // Years are counted from March here, so that a leap day falls at the end: January and February
    // belong to the year before.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01 the year is 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080
    // - 719468 gives 0.
    return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, int64_t& m, int64_t& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    // `mp` counts months from March as 0, so 10 and 11 are January and February, and the year goes
    // up again for them below.
    m = mp + (mp < 10 ? 3 : -9);
    y = yoe + era * 400 + (m <= 2);
}

int64_t FloorDiv(int64_t a, int64_t b) {
    // Division in C++ rounds towards zero; this takes one off for an inexact negative quotient, so
    // -1 / 86400 gives -1 and not 0.
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

}  // namespace

bool IsValidCalendarTime(const CalendarTime& t) {
    // The month has to be checked before the day, because DaysInMonth uses it as a table index.
    if (t.year < 1 || t.year > 9999 || t.month < 1 || t.month > 12) {
        return false;
    }
    return t.day >= 1 && t.day <= DaysInMonth(t.year, t.month) && t.hour >= 0 && t.hour <= 23 &&
           t.minute >= 0 && t.minute <= 59 && t.second >= 0 && t.second <= 59;
}

std::optional<int64_t> ToEpochSeconds(const CalendarTime& t) {
    if (!IsValidCalendarTime(t)) {
        return std::nullopt;
    }
    return DaysFromCivil(t.year, t.month, t.day) * kSecondsPerDay + t.hour * 3600 + t.minute * 60 +
           t.second;
}

std::optional<CalendarTime> FromEpochSeconds(int64_t seconds) {
    // Outside this window the year cannot be 1 to 9999; checking first keeps the arithmetic small.
    constexpr int64_t kLimit = 400LL * 366 * 25 * kSecondsPerDay;
    if (seconds < -kLimit || seconds > kLimit) {
        return std::nullopt;
    }
    // Rounding down keeps `rest` within 0 to 86399 before 1970 too: -1 second is day -1 with rest
    // 86399, thus 1969-12-31 23:59:59.
    const int64_t days = FloorDiv(seconds, kSecondsPerDay);
    const int64_t rest = seconds - days * kSecondsPerDay;
    int64_t y = 0;
    int64_t m = 0;
    int64_t d = 0;
    CivilFromDays(days, y, m, d);
    CalendarTime t{static_cast<int32_t>(y),
                   static_cast<int32_t>(m),
                   static_cast<int32_t>(d),
                   static_cast<int32_t>(rest / 3600),
                   static_cast<int32_t>(rest / 60 % 60),
                   static_cast<int32_t>(rest % 60)};
    if (!IsValidCalendarTime(t)) {
        return std::nullopt;
    }
    return t;
}

std::optional<CalendarTime> AddSeconds(const CalendarTime& time, int64_t seconds) {
    auto base = ToEpochSeconds(time);
    if (!base) {
        return std::nullopt;
    }
    // About 34,800 years, more than the whole valid range, so no reachable result is refused and
    // the sum below cannot overflow.
    constexpr int64_t kMaxShift = 1LL << 40;
    if (seconds > kMaxShift || seconds < -kMaxShift) {
        return std::nullopt;
    }
    return FromEpochSeconds(*base + seconds);
}

CalendarTime NowUtc() {
    return FromEpochSeconds(static_cast<int64_t>(std::time(nullptr))).value_or(CalendarTime{});
}

int32_t CurrentUtcOffsetSeconds() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::tzset();
    if (::localtime_r(&now, &local) == nullptr) {
        return 0;
    }
    return static_cast<int32_t>(local.tm_gmtoff);
}

com::Date ToAutomationDate(const CalendarTime& time) {
    if (!IsSet(time) || !IsValidCalendarTime(time)) {
        return {};
    }
    const int64_t days = DaysFromCivil(time.year, time.month, time.day) - kAutomationEpochDays;
    const double fraction =
        static_cast<double>(time.hour * 3600 + time.minute * 60 + time.second) / kSecondsPerDay;
    // Before the epoch the fraction is subtracted, to move away from zero: 1899-12-29 06:00 is day
    // -1 and becomes -1.25.
    return {days >= 0 ? static_cast<double>(days) + fraction
                      : static_cast<double>(days) - fraction};
}

std::optional<CalendarTime> FromAutomationDate(com::Date automationDate) {
    const double date = automationDate.days;
    // 100-01-01 and 9999-12-31, the range of automation dates.
    if (!std::isfinite(date) || date == 0 || date < -657434.0 || date >= 2958466.0) {
        return std::nullopt;
    }
    const double whole = std::trunc(date);
    // The sign is dropped, since the time of day runs forwards on both sides: -1.25 is day -1 plus
    // 21600 seconds, 06:00.
    double fraction = std::fabs(date - whole);
    int64_t seconds = std::llround(fraction * kSecondsPerDay);
    int64_t days = static_cast<int64_t>(whole);
    if (seconds >= kSecondsPerDay) {
        // Rounded up to the next midnight, which is one day later on either side of the epoch.
        seconds = 0;
        days += 1;
    }
    return FromEpochSeconds((days + kAutomationEpochDays) * kSecondsPerDay + seconds);
}

}  // namespace kavo::engine
