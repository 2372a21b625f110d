#pragma once

#include <ctime>
#include <optional>

namespace kavo::com {

// An automation date: days since 1899-12-30 00:00 in the integer part, the time of day as the
// fraction of a day. Before that day the integer part counts backwards while the fraction still
// runs forwards (-1.25 is 1899-12-29 06:00). It has no time zone: the caller knows which it meant.
struct Date {
    double days = 0.0;
    friend bool operator==(const Date&, const Date&) = default;
};

// A calendar time without a zone: year 100-9999, month 1-12, day 1-31, hour 0-23, minute, second.
struct CalendarTime {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    friend bool operator==(const CalendarTime&, const CalendarTime&) = default;
};

// nullopt for an impossible calendar time (month 13, 31 April, 29 February outside a leap year).
std::optional<Date> DateFromCalendarTime(const CalendarTime& time);
// Rounded to the nearest second; nullopt outside years 100-9999 or for NaN.
std::optional<CalendarTime> CalendarTimeFromDate(Date date);

// Zone conversions with the machine's time zone (TZ), daylight saving included.
std::optional<CalendarTime> UtcToLocal(const CalendarTime& utc);
std::optional<CalendarTime> LocalToUtc(const CalendarTime& local);
// Seconds since 1970 <-> UTC calendar time.
CalendarTime CalendarTimeFromUnix(std::time_t seconds);
std::optional<std::time_t> UnixFromCalendarTime(const CalendarTime& utc);

CalendarTime NowUtc();
CalendarTime NowLocal();

}  // namespace kavo::com
