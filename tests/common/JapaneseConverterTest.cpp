/*
 * Feeds byte strings to ConvertJapanese and compares the result with known bytes. The caller names
 * only the output encoding, so the rows also test how the input encoding is worked out from the
 * bytes. The tables go through RunCases; two wider tests try every byte pair with a high lead byte
 * and compare a longer text with iconv.
 */
#include "common/JapaneseConverter.h"

#include <gtest/gtest.h>
#include <iconv.h>

namespace kavo::common {
namespace {

constexpr JapaneseOutput kJis = JapaneseOutput::Iso2022Jp;
constexpr JapaneseOutput kEuc = JapaneseOutput::EucJp;
constexpr JapaneseOutput kSjis = JapaneseOutput::ShiftJis;

// 日本 in the three encodings.
const std::string kNihonSjis = "\x93\xfa\x96\x7b";
const std::string kNihonEuc = "\xc6\xfc\xcb\xdc";
// The EUC-JP bytes with the high bit cleared (C6 FC becomes 46 7C), between ESC $ B, which selects
// double-byte characters, and ESC ( B, which returns to ASCII.
const std::string kNihonJis = "\x1b$B\x46\x7c\x4b\x5c\x1b(B";

struct Case {
    const char* name;
    std::string input;
    JapaneseOutput selector;
    std::string expected;
};

void RunCases(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        EXPECT_EQ(ConvertJapanese(c.input, c.selector), c.expected) << c.name;
    }
}

TEST(JapaneseConverter, WritesEachEncoding) {
    const std::string ascii = "Hello, world!\r\n~\\ 0x7F:\x7f";
    // Shift_JIS packs two rows of the character table into one lead byte, and trails from 0x9F
    // belong to the even row: 88 9F becomes B0 A1. Trail 0x7F is unused, so 81 80 sits one place
    // below its plain offset and becomes A1 E0. One literal is split after \xb1 because a
    // following b would be read as another hex digit.
    RunCases({
        {"ASCII to JIS has no escapes", ascii, kJis, ascii},
        {"ASCII to EUC", ascii, kEuc, ascii},
        {"ASCII to SJIS", ascii, kSjis, ascii},
        {"SJIS kanji to JIS", kNihonSjis, kJis, kNihonJis},
        {"SJIS kanji to EUC", kNihonSjis, kEuc, kNihonEuc},
        {"SJIS kanji to SJIS unchanged", kNihonSjis, kSjis, kNihonSjis},
        {"EUC to SJIS", kNihonEuc, kSjis, kNihonSjis},
        {"JIS to SJIS", kNihonJis, kSjis, kNihonSjis},
        {"JIS to EUC", kNihonJis, kEuc, kNihonEuc},
        {"JIS to JIS", kNihonJis, kJis, kNihonJis},
        // A lone 0xB1 would decide EUC-JP; after あ (82 A0) the text is Shift_JIS.
        {"SJIS half-width kana to EUC", "\x82\xa0\xb1", kEuc, "\xa4\xa2\x8e\xb1"},
        {"SJIS half-width kana to JIS", "\x82\xa0\xb1", kJis, "\x1b$B\x24\x22\x1b(I\x31\x1b(B"},
        {"JIS switches back before ASCII", kNihonSjis + "a\xb1" + "b", kJis,
         "\x1b$B\x46\x7c\x4b\x5c\x1b(Ba\x1b(I\x31\x1b(Bb"},
        {"EUC SS2 kana to SJIS", "\xa4\xa2\x8e\xb1", kSjis, "\x82\xa0\xb1"},
        {"trail bytes 0x9F and above (even rows)", "\x82\xa0\x88\x9f\xea\xa4", kEuc,
         "\xa4\xa2\xb0\xa1\xf4\xa6"},
        {"trail 0x80 and up below 0x9F", "\x81\x80", kEuc, "\xa1\xe0"},
        // Markup with spaces, tabs and line breaks between characters is copied as a run; the
        // JIS writer still switches back to ASCII before it.
        {"markup between EUC characters to SJIS",
         kNihonEuc + "\n <p class=\"a\">\t\r\n" + kNihonEuc, kSjis,
         kNihonSjis + "\n <p class=\"a\">\t\r\n" + kNihonSjis},
        {"markup between EUC characters to JIS", kNihonEuc + "\n <p>\n" + kNihonEuc, kJis,
         "\x1b$B\x46\x7c\x4b\x5c\x1b(B\n <p>\n\x1b$B\x46\x7c\x4b\x5c\x1b(B"},
    });
}

TEST(JapaneseConverter, ReadsEscapeSequencesAndShifts) {
    // A selected mode lasts across a line end. In kana mode 31 becomes B1. A control byte in trail
    // position takes its lead with it: in 46 0A 4B 5C the first two bytes vanish, line feed
    // included, and 4B 5C still comes out as 96 7B.
    RunCases({
        {"ESC $ @ is double-byte", "\x1b$@\x46\x7c\x1b(J!", kSjis, "\x93\xfa!"},
        {"ESC $ ( B is double-byte", "\x1b$(B\x46\x7c\x1b(H!", kSjis, "\x93\xfa!"},
        {"ESC ( I is kana", "\x1b(I\x31\x32\x1b(Bx", kSjis, "\xb1\xb2x"},
        {"kana shift skips bytes past 0x5F", "\x1b(I\x31\x60\x1b(Bx", kSjis, "\xb1x"},
        {"SO and SI",
         "a\x0e\x31\x0f"
         "b",
         kSjis,
         "a\xb1"
         "b"},
        {"controls pass in double-byte mode", "\x1b$B\x46\x7c\r\n\x4b\x5c", kSjis,
         "\x93\xfa\r\n\x96\x7b"},
        {"trail control drops the pair", "\x1b$B\x46\x0a\x4b\x5c", kSjis, "\x96\x7b"},
        {"unknown ESC $ A copied", "\x1b$A!", kSjis, "\x1b$A!"},
        {"unknown ESC $ ( D copied", "\x1b$(D!", kSjis, "\x1b$(D!"},
        {"unknown ESC ( Z copied", "\x1b(Z!", kSjis, "\x1b(Z!"},
        {"ESC and another byte copied", "\x1bxy", kSjis, "\x1bxy"},
        {"unknown escape in JIS output leaves double-byte mode", kNihonSjis + "\x1b$A", kJis,
         "\x1b$B\x46\x7c\x4b\x5c\x1b(B\x1b$A"},
    });
}

// The expected bytes show which reading was taken: E0 A1 read as Shift_JIS becomes E0 A3 in
// EUC-JP, and read as EUC-JP it becomes E0 9F in Shift_JIS. In E0 A1 E0 40 the trail 40 cannot be
// EUC-JP, which settles the earlier pair too.
TEST(JapaneseConverter, RecognisesShiftJisAndEucJp) {
    // E0 A1 is a character in both encodings; what follows decides.
    RunCases({
        {"first high byte 0xA4 reads EUC", "\xa4\xa2\xa4\xa4", kSjis, "\x82\xa0\x82\xa2"},
        {"first high byte 0x82 reads SJIS", "\x82\xa0\x82\xa2", kEuc, "\xa4\xa2\xa4\xa4"},
        {"look-ahead finds an SJIS lead", "\xe0\xa1 \x82\xa0", kEuc, "\xe0\xa3 \xa4\xa2"},
        {"look-ahead finds an EUC lead", "\xe0\xa1 \xa4\xa2", kSjis, "\xe0\x9f \x82\xa0"},
        {"look-ahead finds an SJIS trail", "\xe0\xa1\xe0\x40", kEuc, "\xe0\xa3\xdf\xa1"},
        {"undecided trail 0x40-0xA0 reads SJIS", "\xe0\x40\xb1", kEuc, "\xdf\xa1\x8e\xb1"},
        {"undecided pair with trail below 0x40 dropped", "\xe0\x30\xa4\xa2", kSjis, "\x82\xa0"},
        {"no decision within the look-ahead reads EUC", "\xe0\xa1", kSjis, "\xe0\x9f"},
        {"EUC switches to SJIS at 0x80-0x9F", "\xa4\xa2\x82\xa0", kEuc, "\xa4\xa2\xa4\xa2"},
        {"SJIS reads 0xA0-0xDF as kana", "\x82\xa0\xa4\xa2", kEuc, "\xa4\xa2\x8e\xa4\x8e\xa2"},
        // F0 40 (user-defined area) has no JIS X 0208 place: dropped, and the next high byte
        // decides again, here for EUC-JP.
        {"dropped character decides anew", "\x82\xa0\xf0\x40\xa4\xa2", kSjis, "\x82\xa0\x82\xa0"},
        {"JIS writer keeps the decision", "\x82\xa0\xf0\x40\xa4", kJis,
         "\x1b$B\x24\x22\x1b(I\x24\x1b(B"},
    });
}

TEST(JapaneseConverter, ShiftJisToShiftJisAgreesWithTheEucJpRoundTrip) {
    // Shift_JIS read and written again copies runs of ordinary characters at once; every pair
    // of bytes, between two characters that keep the input Shift_JIS, must come out as the
    // character-by-character path gives it (through EUC-JP and back).
    const std::string a = "\x82\xa0";
    // Counts the pairs that come out unchanged, because the two paths would also agree if both
    // dropped everything. The limit below comes from 31 + 16 = 47 leads and from the trails 40-7E
    // and 80-FC, 63 + 125 = 188.
    int copied = 0;
    for (int lead = 0x80; lead <= 0xFF; ++lead) {
        for (int trail = 0; trail <= 0xFF; ++trail) {
            // The braces build a string of exactly these two bytes, a zero trail included;
            // parentheses would mean a count and a fill character.
            const std::string pair{static_cast<char>(lead), static_cast<char>(trail)};
            // The first あ settles the reading as Shift_JIS. Where the second byte of the pair is
            // itself a lead, as in B1 82, the x becomes its trail, so the closing あ stays whole.
            const std::string input = a + pair + "x" + a;
            const std::string direct = ConvertJapanese(input, kSjis);
            ASSERT_EQ(direct, ConvertJapanese(ConvertJapanese(input, kEuc), kSjis))
                << std::hex << lead << " " << trail;
            copied += direct == input;
        }
    }
    // 0x81-0x9F and 0xE0-0xEF with 188 trails each, and the pairs that start with a katakana.
    EXPECT_GT(copied, 47 * 188);
}

TEST(JapaneseConverter, TruncatedInputEndsCleanly) {
    // An unfinished character or escape at the end is dropped. In JIS output a lone dropped lead
    // writes no escapes at all, while text already in double-byte mode still gets its closing ESC
    // ( B.
    RunCases({
        {"SJIS lead at the end", "ab\x82", kSjis, "ab"},
        {"EUC SS2 at the end", "\xa4\xa2\x8e", kSjis, "\x82\xa0"},
        {"JIS lead at the end", "\x1b$B\x46", kJis, ""},
        {"inside ESC $ (", "\x1b$B\x46\x7c\x1b$(", kJis, "\x1b$B\x46\x7c\x1b(B"},
        {"inside ESC (", "a\x1b(", kSjis, "a"},
        {"lone ESC", "a\x1b", kSjis, "a"},
        {"undecided lead at the end", "\xe0", kSjis, ""},
        {"empty", "", kJis, ""},
    });
    std::string output = "old content";
    JapaneseConverter().Convert("new", kSjis, output);
    EXPECT_EQ(output, "new");
}

std::string Iconv(const char* to, const char* from, const std::string& input) {
    iconv_t cd = iconv_open(to, from);
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << from << " -> " << to;
    std::string output(input.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(input.data());
    char* out = output.data();
    size_t inLeft = input.size();
    size_t outLeft = output.size();
    EXPECT_NE(iconv(cd, &in, &inLeft, &out, &outLeft), static_cast<size_t>(-1));
    // A call without input writes what ends the shift state. For ISO-2022-JP-3 that is the return
    // to ASCII, which would otherwise be missing from the end.
    EXPECT_NE(iconv(cd, nullptr, nullptr, &out, &outLeft), static_cast<size_t>(-1));
    iconv_close(cd);
    output.resize(output.size() - outLeft);
    return output;
}

// Six characters of the second line, ソ 能 表 予 十 申, have 5C, the ASCII backslash, as their Shift_JIS
// trail (ソ is 83 5C). Code that took such a trail for ASCII would break them.
TEST(JapaneseConverter, AgreesWithIconvOnRealText) {
    // JIS X 0208 and half-width katakana only, so that every encoding holds the same text.
    const std::string utf8 =
        "春の朝、駅前の商店街はまだ静かだった。ｶﾌｪ･ﾓｰﾆﾝｸﾞの看板には「本日のおすすめ」。\r\n"
        "ソフトの能力を表示する予定を十分に申し込んだ。ABC-2024 (http://www.example.jp/~user/)\n"
        "全角ＡＢＣ　０１２　記号：※〒→←○●◎□■△▲　鬱蒼とした薔薇の垣根、醤油。\n";
    const struct {
        const char* iconvName;
        JapaneseOutput selector;
    } encodings[] = {{"CP932", kSjis}, {"EUC-JP", kEuc}, {"ISO-2022-JP-3", kJis}};
    for (const auto& from : encodings) {
        const std::string input = Iconv(from.iconvName, "UTF-8", utf8);
        for (const auto& to : encodings) {
            const std::string output = ConvertJapanese(input, to.selector);
            // The output is compared as UTF-8, since two correct ISO-2022-JP texts may place their
            // escapes differently.
            EXPECT_EQ(Iconv("UTF-8", to.iconvName, output), utf8)
                << from.iconvName << " -> " << to.iconvName;
        }
    }
}

}  // namespace
}  // namespace kavo::common
