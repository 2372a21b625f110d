/*
 * Converts between automation dates, calendar times and Unix seconds. The conversions meet in a
 * day number counted from 1970-01-01, which DaysFromCivil and CivilFromDays translate to and from
 * year, month and day; kEpochDays shifts it to the automation epoch. Calendar times passed in are
 * checked by IsValid before any arithmetic. Local time comes from the C library's zone rules,
 * while UTC is plain arithmetic with days of 86400 seconds.
 */
#include "platform/com/Date.h"

#include <cmath>
#include <cstdint>

namespace kavo::com {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so that the leap day comes last; January and February belong
    // to the year before.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Day of the March-based year: 1 April has month index 1, and (153 * 1 + 2) / 5 = 31 days
    // precede it.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era is 400 years or 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
    // For 1970-01-01 era is 4 and doe 135080, which gives 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, int* year, int* month, int* day) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes the leap days out before dividing by 365. The last term keeps the final day of an era
    // in year 399: for doe 146096, 145999 / 365 = 399.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    // Month indexes 0 to 9 are March to December; 10 and 11 are January and February, for which
    // the year below goes up by one.
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    *year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2));
    *month = static_cast<int>(m);
    *day = static_cast<int>(d);
}

bool IsLeap(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int DaysInMonth(int y, int m) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

bool IsValid(const CalendarTime& t) {
    // The month is checked before DaysInMonth, which uses it as an array index.
    return t.year >= 100 && t.year <= 9999 && t.month >= 1 && t.month <= 12 && t.day >= 1 &&
           t.day <= DaysInMonth(t.year, t.month) && t.hour >= 0 && t.hour <= 23 && t.minute >= 0 &&
           t.minute <= 59 && t.second >= 0 && t.second <= 59;
}

// This is -25569; adding it turns days since 1899-12-30 into days since 1970-01-01.
const std::int64_t kEpochDays = DaysFromCivil(1899, 12, 30);

// Rounds down where / rounds towards zero, so the remainder is never negative for a positive b: -1
// second is day -1 with 86399 seconds left, or 23:59:59.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) {
        --q;
    }
    return q;
}

CalendarTime FromTm(const std::tm& tm) {
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

std::tm ToTm(const CalendarTime& t) {
    std::tm tm{};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    // Lets mktime work out whether daylight saving applies.
    tm.tm_isdst = -1;
    return tm;
}

}  // namespace

std::optional<Date> DateFromCalendarTime(const CalendarTime& t) {
    if (!IsValid(t)) {
        return std::nullopt;
    }
    const std::int64_t days = DaysFromCivil(t.year, t.month, t.day) - kEpochDays;
    const double fraction = (t.hour * 3600 + t.minute * 60 + t.second) / 86400.0;
    // Before the epoch the time of day is subtracted: 1899-12-29 06:00 has days -1 and fraction
    // 0.25, giving -1.25.
    return Date{days >= 0 ? static_cast<double>(days) + fraction
                          : static_cast<double>(days) - fraction};
}

std::optional<CalendarTime> CalendarTimeFromDate(Date date) {
    // NaN would pass both range comparisons, hence the separate test.
    if (!std::isfinite(date.days) || date.days < -657434.0 || date.days >= 2958466.0) {
        return std::nullopt;
    }
    double whole = std::trunc(date.days);
    double linear = date.days;
    if (date.days < 0) {
        // The fraction of a negative date still counts forwards from the day's start.
        linear = whole + (whole - date.days);
    }
    // Rounding comes before the split, so 23:59:59.6 carries into the next day instead of showing
    // 60 seconds. For -1.25, linear is -0.75 and seconds -64800, which splits into day -1 and
    // 21600 seconds, or 06:00.
    const std::int64_t seconds = std::llround(linear * 86400.0);
    const std::int64_t dayNumber = FloorDiv(seconds, 86400);
    const std::int64_t rest = seconds - dayNumber * 86400;
    CalendarTime t;
    CivilFromDays(dayNumber + kEpochDays, &t.year, &t.month, &t.day);
    t.hour = static_cast<int>(rest / 3600);
    t.minute = static_cast<int>(rest / 60 % 60);
    t.second = static_cast<int>(rest % 60);
    // Rounding up in the last half second of 9999 can reach year 10000.
    if (t.year < 100 || t.year > 9999) {
        return std::nullopt;
    }
    return t;
}

CalendarTime CalendarTimeFromUnix(std::time_t seconds) {
    const std::int64_t s = seconds;
    const std::int64_t days = FloorDiv(s, 86400);
    const std::int64_t rest = s - days * 86400;
    CalendarTime t;
    CivilFromDays(days, &t.year, &t.month, &t.day);
    t.hour = static_cast<int>(rest / 3600);
    t.minute = static_cast<int>(rest / 60 % 60);
    t.second = static_cast<int>(rest % 60);
    return t;
}

std::optional<std::time_t> UnixFromCalendarTime(const CalendarTime& utc) {
    if (!IsValid(utc)) {
        return std::nullopt;
    }
    return static_cast<std::time_t>(DaysFromCivil(utc.year, utc.month, utc.day) * 86400 +
                                    utc.hour * 3600 + utc.minute * 60 + utc.second);
}

std::optional<CalendarTime> UtcToLocal(const CalendarTime& utc) {
    const std::optional<std::time_t> seconds = UnixFromCalendarTime(utc);
    if (!seconds) {
        return std::nullopt;
    }
    std::tm tm{};
    if (!localtime_r(&*seconds, &tm)) {
        return std::nullopt;
    }
    return FromTm(tm);
}

std::optional<CalendarTime> LocalToUtc(const CalendarTime& local) {
    if (!IsValid(local)) {
        return std::nullopt;
    }
    std::tm tm = ToTm(local);
    const std::time_t seconds = std::mktime(&tm);
    if (seconds == static_cast<std::time_t>(-1) && !(tm.tm_year == 69 && tm.tm_mday == 31)) {
        return std::nullopt;
    }
    return CalendarTimeFromUnix(seconds);
}

CalendarTime NowUtc() {
    return CalendarTimeFromUnix(std::time(nullptr));
}

CalendarTime NowLocal() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    return FromTm(tm);
}

}  // namespace kavo::com
