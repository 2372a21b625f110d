// GUID text, strings, variants and automation dates.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>

#include "platform/com/Dispatch.h"
#include "platform/com/Guid.h"

namespace kavo::com {
namespace {

// Checks the values that COM calls carry: GUID text, strings, variants with their conversions,
// automation dates and result codes. Several tests run a table of cases, where a row holds an
// input and its expected outcome and its name is printed on failure, so a new rule can be covered
// by one more row. The tests build their own values and depend on no order. The one piece of
// process state they change is the TZ variable, which the local time test puts back.
constexpr GUID kChecker = MakeGuid("{C4D2A871-5E3F-4B09-8A61-0F2E9B7C3D14}");

TEST(Guid, TextRoundTripAndLayout) {
    // The static asserts also prove that MakeGuid works at compile time. The last two groups of
    // the text are stored as bytes in reading order, so 8A is byte 0 of data4 and 14 is byte 7.
    static_assert(kChecker.data1 == 0xC4D2A871 && kChecker.data2 == 0x5E3F);
    static_assert(kChecker.data4[0] == 0x8A && kChecker.data4[7] == 0x14);
    EXPECT_EQ(GuidToString(kChecker), "{C4D2A871-5E3F-4B09-8A61-0F2E9B7C3D14}");
    EXPECT_EQ(GuidFromString(std::u16string_view(GuidToU16String(kChecker))), kChecker);
    EXPECT_EQ(GuidToString(GUID_NULL), "{00000000-0000-0000-0000-000000000000}");
}

TEST(Guid, ParsingAcceptsOnlyTheBracedForm) {
    struct Case {
        const char* name;
        const char* text;
        bool valid;
    };
    // The row with the moved dash still has 38 characters, so a length check alone would let it
    // through; positions have to be checked too.
    const Case cases[] = {
        {"upper case", "{C4D2A871-5E3F-4B09-8A61-0F2E9B7C3D14}", true},
        {"lower case", "{c4d2a871-5e3f-4b09-8a61-0f2e9b7c3d14}", true},
        {"no braces", "C4D2A871-5E3F-4B09-8A61-0F2E9B7C3D14", false},
        {"one brace", "{C4D2A871-5E3F-4B09-8A61-0F2E9B7C3D14", false},
        {"dash moved", "{C4D2A8715-E3F-4B09-8A61-0F2E9B7C3D14}", false},
        {"not hex", "{G4D2A871-5E3F-4B09-8A61-0F2E9B7C3D14}", false},
        {"trailing space", "{C4D2A871-5E3F-4B09-8A61-0F2E9B7C3D14} ", false},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        const auto parsed = GuidFromString(std::string_view(c.text));
        EXPECT_EQ(parsed.has_value(), c.valid) << c.name;
        if (c.valid) {
            EXPECT_EQ(*parsed, kChecker) << c.name;
        }
    }
    // The accented letter is a single UTF-16 unit, so the length is right and it is the digit
    // check that has to refuse the text.
    EXPECT_FALSE(
        GuidFromString(std::u16string_view(u"{C4D2A871-5E3F-4B09-8A61-0F2E9B7C3D1\u00e9}")));
}

TEST(Guid, NewGuidsDiffer) {
    const GUID a = NewGuid();
    EXPECT_NE(a, NewGuid());
    // The top four bits of data3 hold the GUID version, and 4 marks a randomly generated one.
    EXPECT_EQ(a.data3 >> 12, 4);
}

// A null string counts as empty and reads as u"", yet it is not equal to an empty one. Code that
// needs the difference has to ask IsNull, since IsEmpty is true for null as well.
TEST(Bstr, NullIsNotEmpty) {
    const Bstr null;
    const Bstr empty(u"");
    EXPECT_TRUE(null.IsNull());
    EXPECT_FALSE(empty.IsNull());
    EXPECT_NE(null, empty);
    EXPECT_TRUE(null.IsEmpty());
    EXPECT_EQ(null.Value(), u"");
    EXPECT_EQ(Bstr(static_cast<const char16_t*>(nullptr)), null);
    // The distinction survives a trip through a variant.
    EXPECT_TRUE(Variant(null).BstrValue().IsNull());
    EXPECT_FALSE(Variant(empty).BstrValue().IsNull());
}

TEST(Bstr, Utf8Conversion) {
    const std::string text = "\xE6\x9B\xB4\xE6\x96\xB0 \xF0\x9F\x98\x80";  // 更新 and an emoji
    const Bstr b = Bstr::FromUtf8(text);
    // Two Chinese characters take one unit each, the space one, and the emoji two as a surrogate
    // pair: five units from eleven UTF-8 bytes.
    EXPECT_EQ(b.Length(), 5u);
    EXPECT_EQ(b.ToUtf8(), text);
    // The byte FF cannot occur in UTF-8, so it becomes one replacement character and its
    // neighbours stay. The literal is split because a b straight after \xFF would be read as part
    // of the hex escape.
    EXPECT_EQ(Utf8ToUtf16("a\xFF"
                          "b"),
              u"a\uFFFD"
              "b");
    // A high surrogate without its partner has no UTF-8 form and turns into U+FFFD, which is EF BF
    // BD.
    EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

TEST(Bstr, TaskMemoryCopies) {
    char16_t* copy = CoTaskMemDup(u"abc");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::u16string(copy), u"abc");
    CoTaskMemFree(copy);
    // Empty text still gives a buffer, holding just the terminator, and the caller has to free it
    // like any other copy.
    char16_t* empty = CoTaskMemDup(u"");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty[0], u'\0');
    CoTaskMemFree(empty);
}

TEST(Variant, TagsAndTypedReads) {
    EXPECT_EQ(Variant().vt(), VT_EMPTY);
    EXPECT_EQ(Variant::Null().vt(), VT_NULL);
    EXPECT_EQ(Variant(true).vt(), VT_BOOL);
    EXPECT_EQ(Variant(true).VariantBoolValue(), VARIANT_TRUE);
    EXPECT_EQ(Variant(7).vt(), VT_I4);
    EXPECT_EQ(Variant(2.5).vt(), VT_R8);
    EXPECT_EQ(Variant(Date{1.5}).vt(), VT_DATE);
    EXPECT_EQ(Variant(u"x").vt(), VT_BSTR);
    EXPECT_EQ(Variant::Byte(200).vt(), VT_UI1);
    EXPECT_EQ(Variant::Error(E_FAIL).ErrorValue(), E_FAIL);
    EXPECT_TRUE(Variant::Missing().IsMissing());
    EXPECT_EQ(Variant(SafeArray::FromBytes("ab")).vt(), VT_ARRAY | VT_UI1);
    EXPECT_EQ(Variant(SafeArray::FromBytes("ab")).ArrayValue()->View(), "ab");
    // A typed read of another type gives a zero value, never a reinterpretation.
    EXPECT_EQ(Variant(2.5).IntValue(), 0);
    // For strings the zero value is the null string, so a read of the wrong type can be told from
    // empty text.
    EXPECT_TRUE(Variant(7).BstrValue().IsNull());
}

TEST(Variant, ByReferenceWritesThrough) {
    // The reference points at target and holds no copy, so target has to outlive it. A write
    // through it replaces the whole variant, type included: the integer 1 becomes a string.
    Variant target(1);
    const Variant ref = Variant::ByRef(&target);
    EXPECT_EQ(ref.vt(), VT_BYREF | VT_VARIANT);
    EXPECT_EQ(ref.Deref(), Variant(1));
    *ref.RefValue() = Variant(u"changed");
    EXPECT_EQ(target, Variant(u"changed"));
    EXPECT_EQ(ref.ToBstr()->Value(), u"changed");
}

TEST(Variant, ChangeTypeTable) {
    struct Case {
        const char* name;
        Variant from;
        VARTYPE to;
        HRESULT hr;
        Variant expected;
    };
    // VARIANT_TRUE is -1, so true converts to -1 and not 1. Reals round to the nearest integer
    // with ties going to the even one: 2.5 gives 2, 3.5 gives 4. 3e9 is above the 32-bit limit of
    // 2147483647 and 256 above a byte's 255, so both overflow. An empty variant becomes the
    // target's zero value, whereas null and empty text do not convert to a number.
    const Case cases[] = {
        {"empty to int", Variant(), VT_I4, S_OK, Variant(0)},
        {"empty to string", Variant(), VT_BSTR, S_OK, Variant(u"")},
        {"null to int", Variant::Null(), VT_I4, DISP_E_TYPEMISMATCH, Variant()},
        {"null to string", Variant::Null(), VT_BSTR, DISP_E_TYPEMISMATCH, Variant()},
        {"true to int", Variant(true), VT_I4, S_OK, Variant(-1)},
        {"real rounds half to even", Variant(2.5), VT_I4, S_OK, Variant(2)},
        {"real rounds up", Variant(3.5), VT_I4, S_OK, Variant(4)},
        {"real too big", Variant(3e9), VT_I4, DISP_E_OVERFLOW, Variant()},
        {"numeric text", Variant(u" 42 "), VT_I4, S_OK, Variant(42)},
        {"negative text", Variant(u"-7"), VT_I4, S_OK, Variant(-7)},
        {"word text", Variant(u"abc"), VT_I4, DISP_E_TYPEMISMATCH, Variant()},
        {"empty text to int", Variant(u""), VT_I4, DISP_E_TYPEMISMATCH, Variant()},
        {"int to string", Variant(-12), VT_BSTR, S_OK, Variant(u"-12")},
        {"real to string", Variant(0.5), VT_BSTR, S_OK, Variant(u"0.5")},
        {"bool to string", Variant(false), VT_BSTR, S_OK, Variant(u"False")},
        {"date to string", Variant(Date{36526.5}), VT_BSTR, S_OK, Variant(u"2000/01/01 12:00:00")},
        {"zero int to bool", Variant(0), VT_BOOL, S_OK, Variant(false)},
        {"int to bool", Variant(5), VT_BOOL, S_OK, Variant(true)},
        {"text True to bool", Variant(u"true"), VT_BOOL, S_OK, Variant(true)},
        {"text 0 to bool", Variant(u"0"), VT_BOOL, S_OK, Variant(false)},
        {"byte range", Variant(256), VT_UI1, DISP_E_OVERFLOW, Variant()},
        {"int to date", Variant(2), VT_DATE, S_OK, Variant(Date{2})},
        {"error to int", Variant::Missing(), VT_I4, DISP_E_TYPEMISMATCH, Variant()},
        {"unsupported target", Variant(1), VT_CY, DISP_E_BADVARTYPE, Variant()},
    };
    for (const Case& c : cases) {
        Variant out;
        EXPECT_EQ(c.from.ChangeType(c.to, &out), c.hr) << c.name;
        // Rows that fail carry a default Variant as filler, so the output is compared for
        // successful rows alone.
        if (SUCCEEDED(c.hr)) {
            EXPECT_EQ(out, c.expected) << c.name;
        }
    }
}

TEST(Date, CalendarConversionTable) {
    struct Case {
        const char* name;
        CalendarTime time;
        double days;
    };
    // The whole part counts days from 30 December 1899 and the fraction is the time of day, even
    // for negative dates. So -1.25 is day -1, the 29th, at 06:00; plain subtraction would give
    // 18:00 on the 28th.
    const Case cases[] = {
        {"epoch", {1899, 12, 30, 0, 0, 0}, 0.0},
        {"first of 1900", {1900, 1, 1, 0, 0, 0}, 2.0},
        {"millennium noon", {2000, 1, 1, 12, 0, 0}, 36526.5},
        {"leap day", {2004, 2, 29, 6, 0, 0}, 38046.25},
        {"before the epoch, morning", {1899, 12, 29, 6, 0, 0}, -1.25},
        {"last day", {9999, 12, 31, 0, 0, 0}, 2958465.0},
    };
    for (const Case& c : cases) {
        const auto date = DateFromCalendarTime(c.time);
        ASSERT_TRUE(date) << c.name;
        EXPECT_DOUBLE_EQ(date->days, c.days) << c.name;
        EXPECT_EQ(CalendarTimeFromDate(Date{c.days}), c.time) << c.name;
    }
}

TEST(Date, ImpossibleTimesAndRounding) {
    // 1900 is divisible by 100 but not by 400, so it had no 29 February.
    EXPECT_FALSE(DateFromCalendarTime({1900, 2, 29, 0, 0, 0}));
    EXPECT_FALSE(DateFromCalendarTime({2001, 4, 31, 0, 0, 0}));
    EXPECT_FALSE(DateFromCalendarTime({2001, 13, 1, 0, 0, 0}));
    EXPECT_FALSE(DateFromCalendarTime({0, 0, 0, 0, 0, 0}));
    // NaN compares false against any bound, so a range check has to be written so that it is
    // refused.
    EXPECT_FALSE(CalendarTimeFromDate(Date{std::nan("")}));
    EXPECT_FALSE(CalendarTimeFromDate(Date{1e12}));
    // A fraction just short of the next second rounds to it, across the day's end too.
    const auto t = CalendarTimeFromDate(Date{36526.0 - 0.4 / 86400});
    EXPECT_EQ(t, (CalendarTime{2000, 1, 1, 0, 0, 0}));
    // 86399/86400 of a day has no exact binary form, so cutting off the fraction could lose a
    // second on the way back.
    const auto every = CalendarTime{2023, 10, 5, 23, 59, 59};
    EXPECT_EQ(CalendarTimeFromDate(*DateFromCalendarTime(every)), every);
}

TEST(Date, LocalTimeFollowsTheZone) {
    const char* old = std::getenv("TZ");
    // The text is copied because setenv may invalidate the pointer from getenv. The pointer itself
    // is later used just to tell an unset variable from an empty one.
    const std::string saved = old ? old : "";
    // POSIX zone offsets count westward, so JST-9 is nine hours ahead of UTC and 20:30 on 31
    // December becomes 05:30 in the next year.
    setenv("TZ", "JST-9", 1);
    tzset();
    EXPECT_EQ(UtcToLocal({2004, 12, 31, 20, 30, 0}), (CalendarTime{2005, 1, 1, 5, 30, 0}));
    EXPECT_EQ(LocalToUtc({2005, 1, 1, 5, 30, 0}), (CalendarTime{2004, 12, 31, 20, 30, 0}));
    // Winter time is UTC+1; summer time, UTC+2, runs from the last Sunday of March to the last
    // Sunday of October. Noon UTC is therefore 14:00 in July and 13:00 in January.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
    EXPECT_EQ(UtcToLocal({2021, 7, 1, 12, 0, 0}), (CalendarTime{2021, 7, 1, 14, 0, 0}));
    EXPECT_EQ(UtcToLocal({2021, 1, 1, 12, 0, 0}), (CalendarTime{2021, 1, 1, 13, 0, 0}));
    if (old) {
        setenv("TZ", saved.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
    // Both functions work in UTC, so these values hold in whatever zone was just restored.
    EXPECT_EQ(CalendarTimeFromUnix(0), (CalendarTime{1970, 1, 1, 0, 0, 0}));
    EXPECT_EQ(UnixFromCalendarTime({2001, 9, 9, 1, 46, 40}), std::time_t{1000000000});
}

TEST(Hresult, WellKnownValuesAndHexText) {
    EXPECT_EQ(HresultToHex(E_FAIL), "0x80004005");
    EXPECT_EQ(HresultToHex(REGDB_E_CLASSNOTREG), "0x80040154");
    EXPECT_EQ(static_cast<std::uint32_t>(E_INVALIDARG), 0x80070057u);
    // S_FALSE is a success code other than S_OK, so a comparison with S_OK is stricter than
    // SUCCEEDED.
    EXPECT_TRUE(SUCCEEDED(S_FALSE));
    EXPECT_TRUE(FAILED(DISP_E_EXCEPTION));
}

}  // namespace
}  // namespace kavo::com
