#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <tuple>

#include "platform/com/Date.h"

namespace kavo::engine {

// A calendar time to the second, the automation library's own (so snapshots convert without
// copying fields). Records hold UTC times; the data file and the screen show local time. A year of
// 0 means "never set".
using CalendarTime = com::CalendarTime;

inline bool IsSet(const CalendarTime& time) {
    return time.year != 0;
}

// Chronological order of two valid times (field by field, which is the same thing).
inline std::strong_ordering CompareTimes(const CalendarTime& a, const CalendarTime& b) {
    return std::tie(a.year, a.month, a.day, a.hour, a.minute, a.second) <=>
           std::tie(b.year, b.month, b.day, b.hour, b.minute, b.second);
}

// True when every field is in range: years 1 to 9999, a month's real days, 0-23, 0-59, 0-59.
[[nodiscard]] bool IsValidCalendarTime(const CalendarTime& time);

// Seconds since 1970-01-01 00:00:00 of the same clock; nullopt for an invalid time.
[[nodiscard]] std::optional<int64_t> ToEpochSeconds(const CalendarTime& time);
// nullopt when the result falls outside the years 1 to 9999.
[[nodiscard]] std::optional<CalendarTime> FromEpochSeconds(int64_t seconds);

// The time `seconds` later (earlier when negative); nullopt when either end is not a valid time.
[[nodiscard]] std::optional<CalendarTime> AddSeconds(const CalendarTime& time, int64_t seconds);

// The current UTC time.
[[nodiscard]] CalendarTime NowUtc();

// Local time minus UTC, in seconds, as the system's time-zone rules give it right now (the data
// file converts every date with this one offset, whatever the date's own season).
[[nodiscard]] int32_t CurrentUtcOffsetSeconds();

// Automation date: days since 1899-12-30 00:00 with the time of day as the fraction (before that
// day the whole part counts backwards and the fraction still runs forwards). No time-zone change.
// A time never set, or invalid, gives 0.
[[nodiscard]] com::Date ToAutomationDate(const CalendarTime& time);
// nullopt for 0, NaN, infinities and dates outside the years 100 to 9999.
[[nodiscard]] std::optional<CalendarTime> FromAutomationDate(com::Date date);

}  // namespace kavo::engine
