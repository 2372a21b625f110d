/*
 * Checks the conversions between calendar fields, epoch seconds and automation dates, and the
 * current offset and time. Input that is no real date, or a result outside the years 1 to 9999,
 * gives an empty result or, for automation dates, the value 0. The time zone test changes the TZ
 * variable of the whole process and puts it back before it ends.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>

#include "server/engine/CalendarTime.h"

namespace kavo::engine {
namespace {

TEST(CalendarTime, ValidityFollowsTheCalendar) {
    struct Case {
        const char* name;
        CalendarTime time;
        bool valid;
    };
    // The year 2100 is divisible by 100 but not by 400, so it has no 29 February.
    const Case cases[] = {
        {"ordinary", {2026, 12, 22, 16, 40, 5}, true},
        {"leap day", {2024, 2, 29, 0, 0, 0}, true},
        {"29 February outside a leap year", {2100, 2, 29, 0, 0, 0}, false},
        {"31 April", {2026, 4, 31, 0, 0, 0}, false},
        {"month 13", {2026, 13, 1, 0, 0, 0}, false},
        {"hour 24", {2026, 1, 1, 24, 0, 0}, false},
        {"second 60", {2026, 1, 1, 0, 0, 60}, false},
        {"year 0", {0, 1, 1, 0, 0, 0}, false},
        {"year 10000", {10000, 1, 1, 0, 0, 0}, false},
        {"negative day", {2026, 1, -1, 0, 0, 0}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsValidCalendarTime(c.time), c.valid) << c.name;
    }
}

TEST(CalendarTime, EpochSecondsRoundTripAndShift) {
    EXPECT_EQ(ToEpochSeconds({1970, 1, 1, 0, 0, 0}), 0);
    EXPECT_EQ(ToEpochSeconds({2000, 3, 1, 0, 0, 1}), 951868801);
    EXPECT_EQ(ToEpochSeconds({1969, 12, 31, 23, 59, 59}), -1);
    // The values include both sides of the epoch and end at 253402300799, the last second of the
    // year 9999.
    for (int64_t s : {int64_t{0}, int64_t{-1}, int64_t{951868801}, int64_t{-11644473600},
                      int64_t{253402300799}}) {
        auto t = FromEpochSeconds(s);
        ASSERT_TRUE(t) << s;
        EXPECT_EQ(ToEpochSeconds(*t), s);
    }
    EXPECT_FALSE(FromEpochSeconds(253402300800));  // 10000-01-01
    // 23:30 UTC at UTC+9 is 08:30 the next day, across a month end.
    EXPECT_EQ(AddSeconds({2026, 1, 31, 23, 30, 0}, 9 * 3600), (CalendarTime{2026, 2, 1, 8, 30, 0}));
    // The shift would end in the year 10000. The next check fails for another reason: its start,
    // 30 February, is no date.
    EXPECT_FALSE(AddSeconds({9999, 12, 31, 23, 0, 0}, 9 * 3600));
    EXPECT_FALSE(AddSeconds({2026, 2, 30, 0, 0, 0}, 1));
}

TEST(CalendarTime, AutomationDates) {
    struct Case {
        CalendarTime time;
        double date;
    };
    // Day 0 is 30 December 1899. The fraction is the time of day and counts forward even for
    // negative dates: -1.25 is day -1, 29 December, plus a quarter of a day, so 06:00 and not
    // 18:00.
    const Case cases[] = {
        {{1899, 12, 30, 12, 0, 0}, 0.5},    {{1900, 1, 1, 0, 0, 0}, 2.0},
        {{2000, 1, 1, 6, 0, 0}, 36526.25},  {{1899, 12, 29, 6, 0, 0}, -1.25},
        {{9999, 12, 31, 0, 0, 0}, 2958465}, {{100, 1, 1, 0, 0, 0}, -657434},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(ToAutomationDate(c.time).days, c.date) << c.date;
        EXPECT_EQ(FromAutomationDate({c.date}), c.time) << c.date;
    }
    // Zero stands for "no date", so reading 0 back gives nothing, and midnight of 30 December 1899
    // cannot be expressed.
    EXPECT_EQ(ToAutomationDate({}).days, 0);
    EXPECT_EQ(ToAutomationDate({2026, 2, 30, 0, 0, 0}).days, 0);
    EXPECT_FALSE(FromAutomationDate({0}));
    EXPECT_FALSE(FromAutomationDate({std::nan("")}));
    EXPECT_FALSE(FromAutomationDate({1e300}));
    // Rounds to the nearest second, into the next day when it must.
    EXPECT_EQ(FromAutomationDate({2.0 - 1e-9}), (CalendarTime{1900, 1, 1, 0, 0, 0}));
}

TEST(CalendarTime, CurrentOffsetFollowsTheTimeZone) {
    const char* old = std::getenv("TZ");
    // Copied, because the setenv calls below may overwrite the text that getenv points to.
    const std::string saved = old ? old : "";
    ::setenv("TZ", "JST-9", 1);
    // In a POSIX TZ value the number is what must be added to local time to reach UTC, so "JST-9"
    // lies nine hours ahead of UTC.
    EXPECT_EQ(CurrentUtcOffsetSeconds(), 9 * 3600);
    ::setenv("TZ", "UTC0", 1);
    EXPECT_EQ(CurrentUtcOffsetSeconds(), 0);
    if (old) {
        ::setenv("TZ", saved.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
    const CalendarTime now = NowUtc();
    EXPECT_TRUE(IsValidCalendarTime(now));
    // The two clocks are read one after the other, so a small difference is allowed.
    EXPECT_NEAR(static_cast<double>(*ToEpochSeconds(now)), static_cast<double>(std::time(nullptr)),
                2.0);
}

}  // namespace
}  // namespace kavo::engine
