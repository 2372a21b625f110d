#include <gtest/gtest.h>

#include "platform/inet/HttpDate.h"

namespace kavo::inet {
namespace {

using namespace std::chrono;

constexpr sys_seconds kRfcExample = sys_days(1994y / November / 6) + 8h + 49min + 37s;

TEST(FormatHttpDate, Rfc1123Form) {
    EXPECT_EQ(FormatHttpDate(kRfcExample), "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(FormatHttpDate(sys_days(2000y / February / 29) + 23h + 59min + 59s),
              "Tue, 29 Feb 2000 23:59:59 GMT");
    EXPECT_EQ(FormatHttpDate(sys_days(2040y / January / 1)), "Sun, 01 Jan 2040 00:00:00 GMT");
}

TEST(FormatHttpDate, ParsesBack) {
    for (sys_seconds t : std::initializer_list<sys_seconds>{
             kRfcExample, sys_seconds(seconds(0)), sys_days(2038y / January / 19) + 3h + 14min + 8s,
             sys_days(2099y / December / 31) + 12h}) {
        EXPECT_EQ(ParseHttpDate(FormatHttpDate(t)), t) << FormatHttpDate(t);
    }
}

struct DateCase {
    const char* name;
    const char* text;
    std::optional<sys_seconds> expected;
};

class ParseHttpDateTest : public testing::TestWithParam<DateCase> {};

TEST_P(ParseHttpDateTest, Reads) {
    EXPECT_EQ(ParseHttpDate(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ParseHttpDateTest,
    testing::Values(
        DateCase{"Rfc1123", "Sun, 06 Nov 1994 08:49:37 GMT", kRfcExample},
        DateCase{"Rfc850", "Sunday, 06-Nov-94 08:49:37 GMT", kRfcExample},
        DateCase{"Asctime", "Sun Nov  6 08:49:37 1994", kRfcExample},
        DateCase{"AsctimeTwoDigitDay", "Sun Nov 16 08:49:37 1994",
                 sys_seconds(kRfcExample + days(10))},
        DateCase{"AnyCase", "sun, 06 NOV 1994 08:49:37 gmt", kRfcExample},
        DateCase{"SurroundingBlanks", "  Sun, 06 Nov 1994 08:49:37 GMT \t", kRfcExample},
        DateCase{"Rfc1123OneDigitDay", "Sun, 6 Nov 1994 08:49:37 GMT", kRfcExample},
        DateCase{"Rfc850After2000", "Thursday, 01-Jan-15 00:00:00 GMT",
                 sys_seconds(sys_days(2015y / January / 1))},
        DateCase{"Rfc850FourDigitYear", "Sunday, 06-Nov-1994 08:49:37 GMT", kRfcExample},
        DateCase{"Rfc850LayoutShortDay", "Sun, 06-Nov-94 08:49:37 GMT", kRfcExample},
        DateCase{"Rfc850BadSeparator", "Sunday, 06-Nov 94 08:49:37 GMT", std::nullopt},
        DateCase{"WrongWeekdayIgnored", "Mon, 06 Nov 1994 08:49:37 GMT", kRfcExample},
        DateCase{"LeapDay", "Tue, 29 Feb 2000 00:00:00 GMT",
                 sys_seconds(sys_days(2000y / February / 29))},
        DateCase{"Empty", "", std::nullopt}, DateCase{"Garbage", "yesterday", std::nullopt},
        DateCase{"NoZone", "Sun, 06 Nov 1994 08:49:37", std::nullopt},
        DateCase{"OtherZone", "Sun, 06 Nov 1994 08:49:37 JST", std::nullopt},
        DateCase{"TrailingJunk", "Sun, 06 Nov 1994 08:49:37 GMT x", std::nullopt},
        DateCase{"TwoDigitYearInRfc1123", "Sun, 06 Nov 94 08:49:37 GMT", std::nullopt},
        DateCase{"UnknownMonth", "Sun, 06 Foo 1994 08:49:37 GMT", std::nullopt},
        DateCase{"UnknownDay", "Xyz, 06 Nov 1994 08:49:37 GMT", std::nullopt},
        DateCase{"February30", "Wed, 30 Feb 1994 08:49:37 GMT", std::nullopt},
        DateCase{"NotLeapYear", "Tue, 29 Feb 1900 00:00:00 GMT", std::nullopt},
        DateCase{"Hour24", "Sun, 06 Nov 1994 24:00:00 GMT", std::nullopt},
        DateCase{"Minute60", "Sun, 06 Nov 1994 08:60:00 GMT", std::nullopt},
        DateCase{"MissingSeconds", "Sun, 06 Nov 1994 08:49 GMT", std::nullopt},
        DateCase{"TooManyDigits", "Sun, 006 Nov 1994 08:49:37 GMT", std::nullopt},
        DateCase{"AsctimeMissingYear", "Sun Nov  6 08:49:37", std::nullopt},
        DateCase{"NumberOverflow", "Sun, 06 Nov 99999999999999999999 08:49:37 GMT", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kavo::inet
