/*
 * Checks trimming, comparing and lower-casing that work on single bytes and know only ASCII
 * letters. Each table row is one input with its expected results, and a failure prints the row's
 * name. The functions take no notice of the locale or of double-byte characters: a trail byte that
 * looks like a letter is treated as one.
 */
#include "platform/text/AsciiText.h"

#include <gtest/gtest.h>

namespace kavo::text {
namespace {

using namespace std::string_literals;

// One text with the result of trimming it on the left, on the right and on both sides by the same
// set of blanks.
struct TrimCase {
    const char* name;
    std::string text;
    std::string_view blanks;
    std::string left;
    std::string right;
    std::string both;
};

TEST(AsciiText, TrimsTakeOnlyTheBytesOfTheirSet) {
    // The s suffix keeps bytes after a NUL, where a plain literal would be cut. In the DEL row
    // only the last space goes: 7F is not in the set, and neither are the bytes 81 40, the
    // full-width space of CP932.
    const TrimCase cases[] = {
        {"space and tab", " \tkey = v \t", kSpaceAndTab, "key = v \t", " \tkey = v", "key = v"},
        {"line ends are not blanks of the default set", "\r\n v\r\n", kSpaceAndTab, "\r\n v\r\n",
         "\r\n v\r\n", "\r\n v\r\n"},
        {"line ends", "\r\n\t v w\r\n", kSpaceTabAndLineEnds, "v w\r\n", "\r\n\t v w", "v w"},
        {"vertical tab and form feed", "\v\f q \f\v", kAsciiWhiteSpace, "q \f\v", "\v\f q", "q"},
        {"controls and NUL", "\0\x1f x\x01\0"s, kControlsAndSpace, "x\x01\0"s, "\0\x1f x"s, "x"},
        {"DEL and high bytes stay", "\x7f\x81\x40 ", kControlsAndSpace, "\x7f\x81\x40 ",
         "\x7f\x81\x40", "\x7f\x81\x40"},
        {"all blanks", " \t \t", kSpaceAndTab, "", "", ""},
        {"empty", "", kSpaceAndTab, "", "", ""},
        {"inner blanks stay", "a \t b", kSpaceAndTab, "a \t b", "a \t b", "a \t b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TrimLeftAscii(c.text, c.blanks), c.left) << c.name;
        EXPECT_EQ(TrimRightAscii(c.text, c.blanks), c.right) << c.name;
        EXPECT_EQ(TrimAscii(c.text, c.blanks), c.both) << c.name;
    }
    EXPECT_EQ(TrimAscii(" \tv\t "), "v");  // the default set is space and tab
}

struct CaseCase {
    const char* name;
    std::string a;
    std::string b;
    bool equal;
    bool prefix;  // b starts a
};

TEST(AsciiText, CaseIsIgnoredForTheAsciiLettersOnly) {
    // "[" and "{" are 5B and 7B, "@" and "`" are 40 and 60: they differ by 20 hex just as "A" and
    // "a" do. Folding that bit without checking for a letter would make them equal.
    const CaseCase cases[] = {
        {"letters of either case", "Content-Length", "content-LENGTH", true, true},
        {"prefix", "HTTP/1.1 200", "http/", false, true},
        {"longer prefix", "ftp", "ftp:", false, false},
        {"empty prefix", "x", "", false, true},
        {"both empty", "", "", true, true},
        {"punctuation next to the letters is exact", "[", "{", false, false},
        {"letters against their neighbours", "@Z", "`z", false, false},
        // Latin-1 and other high bytes are never folded, whatever the locale says.
        {"high bytes compared exactly", "\xc0", "\xe0", false, false},
        // Byte-wise: the trail byte of a double-byte character is folded like any letter.
        {"no double-byte awareness", "\x83\x41", "\x83\x61", true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EqualsNoCaseAscii(c.a, c.b), c.equal) << c.name;
        // Equality must hold in either order; the prefix test below has a direction and is asked
        // only one way.
        EXPECT_EQ(EqualsNoCaseAscii(c.b, c.a), c.equal) << c.name;
        EXPECT_EQ(StartsWithNoCaseAscii(c.a, c.b), c.prefix) << c.name;
    }
}

TEST(AsciiText, LowerCasingChangesOnlyAToZ) {
    EXPECT_EQ(ToLowerAscii("HTTP://Example.JP/@[`{"), "http://example.jp/@[`{");
    // The trail byte 41 becomes 61, which makes 83 41 a different character. Text in CP932 needs
    // ToLowerAnsi, which leaves trail bytes alone.
    EXPECT_EQ(ToLowerAscii("\xc0\xc9\x83\x41Z\0"s), "\xc0\xc9\x83\x61z\0"s);
    EXPECT_EQ(ToLowerAscii(""), "");
    // Checked while compiling, so the single-character form has to stay constexpr.
    static_assert(ToLowerAscii('A') == 'a' && ToLowerAscii('Z') == 'z');
    static_assert(ToLowerAscii('@') == '@' && ToLowerAscii('[') == '[' && ToLowerAscii('a') == 'a');
    // Where char is signed this value is negative, and it must come back unchanged.
    static_assert(ToLowerAscii('\xc0') == '\xc0');
}

}  // namespace
}  // namespace kavo::text
