/*
 * Checks the conversions between CP932 bytes and UTF-16, QString and UTF-8. Small tables fix
 * single characters and broken input, and a sweep over the double-byte range compares the UTF-8
 * functions with glibc iconv as an independent judge. Two ways of failing are kept apart: the
 * conversion to UTF-16 puts U+FFFD in place of broken bytes, while the UTF-8 functions hand back
 * the whole text unchanged.
 */
#include "platform/text/AnsiText.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <QString>

#include "platform/text/MbcsString.h"

namespace kavo::text {
namespace {

// Converts with glibc iconv in one call, independently of the suite's tables.
std::string Iconv(const char* to, const char* from, const std::string& input) {
    iconv_t cd = iconv_open(to, from);
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
    // Room for the worst growth: a half-width katakana is one byte in CP932 and three in UTF-8.
    // The extra 16 keeps the buffer from being empty for empty input.
    std::string output(input.size() * 4 + 16, '\0');
    // iconv takes a non-const pointer but does not write to the input.
    char* in = const_cast<char*>(input.data());
    char* out = output.data();
    size_t inLeft = input.size();
    size_t outLeft = output.size();
    EXPECT_NE(iconv(cd, &in, &inLeft, &out, &outLeft), static_cast<size_t>(-1));
    iconv_close(cd);
    // outLeft is the unused room. Two input bytes give a buffer of 24; if three are written, 21
    // are left and the result is cut to 3.
    output.resize(output.size() - outLeft);
    return output;
}

struct WideCase {
    const char* name;
    std::string ansi;
    std::u16string wide;
};

TEST(AnsiText, ConvertsCp932CharactersBothWays) {
    const WideCase cases[] = {
        {"ASCII keeps backslash and tilde", "C:\\~user/", u"C:\\~user/"},
        {"kanji and kana", "\x93\xfa\x96\x7b\x8c\xea\x82\xa0", u"日本語あ"},
        {"half-width katakana", "\xb1\xdf", u"ｱﾟ"},
        {"trail byte 0x5C", "\x83\x5c\x95\x5c", u"ソ表"},
        {"CP932 wave dash and fullwidth backslash", "\x81\x60\x81\x5f", u"～＼"},
        {"NEC row 13", "\x87\x40", u"①"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AnsiToWide(c.ansi), c.wide) << c.name;
        EXPECT_EQ(WideToAnsi(c.wide), c.ansi) << c.name;
        EXPECT_EQ(QStringToAnsi(AnsiToQString(c.ansi)), c.ansi) << c.name;
    }
}

TEST(AnsiText, BrokenCp932BecomesReplacementWithoutSwallowingAscii) {
    // A line feed cannot be a trail byte, so only the lead byte before it is replaced. 85 40 has
    // the form of a pair but no character, so both bytes together become one U+FFFD and the "z"
    // stays.
    const WideCase cases[] = {
        {"lead byte at the end", "ab\x82", u"ab\uFFFD"},
        {"lead byte before a line feed", "\x82\nx", u"\uFFFD\nx"},
        {"undefined single bytes", "\x80\xa0\xfd\xff", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"undefined pair", "\x85\x40z", u"\uFFFDz"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AnsiToWide(c.ansi), c.wide) << c.name;
    }
}

TEST(AnsiText, CharactersWithoutCp932FormBecomeQuestionMarks) {
    EXPECT_EQ(WideToAnsi(u"a\U0001F600b"), "a?b");  // a surrogate pair gives one "?"
    // Half a surrogate pair also counts as one character and gives one "?".
    EXPECT_EQ(WideToAnsi(std::u16string(u"x") + char16_t(0xD800) + u"y"), "x?y");
    EXPECT_EQ(WideToAnsi(u"\u0E01"), "?");  // Thai
    // The length is given explicitly because a plain literal would end at the NUL.
    EXPECT_EQ(WideToAnsi(std::u16string(1, u'\0')), std::string(1, '\0'));
}

TEST(AnsiText, Utf8ConversionsAgreeWithIconvOnEveryCp932Character) {
    // Every character CP932 defines, once, with line breaks in between.
    std::string all;
    for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
        // The range also holds bytes that are characters by themselves, such as the half-width
        // katakana.
        if (!IsLeadByte(static_cast<unsigned char>(lead))) {
            continue;
        }
        for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
            const std::string pair{static_cast<char>(lead), static_cast<char>(trail)};
            const std::u16string wide = AnsiToWide(pair);
            // Keeps only pairs that form one defined character; two units or U+FFFD mean that the
            // pair is none.
            if (wide.size() == 1 && wide[0] != 0xFFFD) {
                all += pair;
            }
        }
        all += "\r\n";
    }
    for (unsigned b = 0x20; b <= 0xDF; ++b) {
        if (b < 0x7F || b >= 0xA1) {
            all += static_cast<char>(b);
        }
    }
    // If AnsiToWide rejected the pairs, `all` would be almost empty and the comparison would prove
    // little.
    ASSERT_GT(all.size(), 15000u);
    const std::string expected = Iconv("UTF-8", "CP932", all);
    EXPECT_EQ(ToUtf8(all), expected);
    // Compared with iconv's way back and not with `all`: CP932 has some characters under two
    // codes, and those do not all return to the bytes they came from.
    EXPECT_EQ(FromUtf8(expected), Iconv("CP932", "UTF-8", expected));
}

TEST(AnsiText, Utf8ConversionLeavesTextUnchangedWhenItFails) {
    const std::string brokenUtf8[] = {
        "abc\xc3(",          // bad continuation
        "\xc0\xaf",          // overlong "/"
        "\xed\xa0\x80",      // surrogate
        "\xf4\x90\x80\x80",  // past U+10FFFF
        "\xe3\x81",          // cut off
    };
    for (const auto& text : brokenUtf8) {
        EXPECT_EQ(FromUtf8(text), text);
        std::string out = "kept";
        EXPECT_FALSE(TryFromUtf8(text, out));
        EXPECT_EQ(out, "kept");
    }
    // One broken byte at the end leaves the whole text as it was, including the good part.
    EXPECT_EQ(ToUtf8("abc\x82"), "abc\x82");
    EXPECT_EQ(ToUtf8("\x80"), "\x80");
    // This is valid UTF-8, so the conversion succeeds and only the emoji is lost.
    EXPECT_EQ(FromUtf8("\xe6\x97\xa5\xf0\x9f\x98\x80"), "\x93\xfa?");  // emoji: no CP932 form
    EXPECT_EQ(ToUtf8(""), "");
}

}  // namespace
}  // namespace kavo::text
