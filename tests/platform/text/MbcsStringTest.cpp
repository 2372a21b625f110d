/*
 * Checks searching and casing of CP932 text, where the second byte of a character can look like a
 * backslash or a letter. The functions must walk the text character by character, so a match that
 * begins on a trail byte does not count and a trail byte is not folded. Positions are byte
 * offsets, and npos means not found.
 */
#include "platform/text/MbcsString.h"

#include <gtest/gtest.h>

namespace kavo::text {
namespace {

constexpr auto npos = std::string_view::npos;

// "ソ" is 83 5C and "表" 95 5C: their trail byte is a backslash; "ア" is 83 41: its trail is "A".
const std::string kSo = "\x83\x5c";
const std::string kHyo = "\x95\x5c";
const std::string kA = "\x83\x41";

struct FindCase {
    const char* name;
    std::string text;
    std::string needle;
    std::size_t from;
    std::size_t found;
};

TEST(MbcsString, FindSkipsMatchesInsideDoubleByteCharacters) {
    // In 83 5C 5C the backslash at offset 1 belongs to the first character, so the answer is 2.
    // The needle 5C 83 does occur in 83 5C 83 41, but it starts inside a character. A lead byte
    // with nothing after it counts as a character of its own and is found at 2.
    const FindCase cases[] = {
        {"backslash trail is not a backslash", kSo + kHyo, "\\", 0, npos},
        {"real backslash after a trail backslash", kSo + "\\", "\\", 0, 2},
        {"letter trail is not a letter", "x" + kA, "A", 0, npos},
        {"needle starting on a trail byte", kSo + kA, "\\\x83", 0, npos},
        {"double-byte needle", "ab" + kA + kSo, kSo, 0, 4},
        {"after a skipped candidate", kA + "A", "A", 0, 2},
        {"search from a later boundary", "aXbX", "X", 2, 3},
        {"empty needle", "abc", "", 1, 1},
        {"from past the end", "abc", "a", 4, npos},
        {"lead byte at the very end", "ab\x83", "\x83", 0, 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Find(c.text, c.needle, c.from), c.found) << c.name;
    }
    // The texts that dialog suppression looks for.
    const std::string message =
        "\x82\xb1\x82\xcc ActiveX \x83\x52\x83\x93\x83\x67\x83\x8d\x81"
        "\x5b\x83\x8b\x82\xcd\x88\xc0\x91\x53\x82\xc5\x82\xb7";
    EXPECT_TRUE(Contains(message, "ActiveX"));
    EXPECT_TRUE(Contains(message, "\x88\xc0\x91\x53"));   // 安全
    EXPECT_FALSE(Contains(message, "\x8a\x4a\x82\xaf"));  // 開け
}

TEST(MbcsString, CasingChangesAsciiLettersOnly) {
    // The 41 inside the double-byte character stays, while the "Z" after it is lowered.
    EXPECT_EQ(ToLowerAnsi("HTTP://Example.JP/" + kA + "Z"), "http://example.jp/" + kA + "z");
    // The literal is split because "a" is a hex digit and would otherwise be read as part of the
    // escape before it.
    EXPECT_EQ(ToUpperAnsi("body\x83\x61"
                          "a"),
              "BODY\x83\x61"
              "A");                                  // trail 0x61 is "a"
    EXPECT_EQ(ToLowerAnsi("\x82\x60"), "\x82\x60");  // full-width A stays
    // A lead byte cut off at the end is kept as it is.
    EXPECT_EQ(ToLowerAnsi("AB\x83"), "ab\x83");
    std::string text = "MiXeD" + kA;
    MakeLowerAnsi(text);
    EXPECT_EQ(text, "mixed" + kA);
}

TEST(MbcsString, ComparesWithoutRegardToCaseButTrailBytesExactly) {
    EXPECT_TRUE(EqualsIgnoreCase("JScript", "jscript"));
    EXPECT_FALSE(EqualsIgnoreCase("JScript", "jscripts"));
    EXPECT_FALSE(EqualsIgnoreCase(kA, "\x83\x61"));  // ア vs ヂ-like pair with trail "a"
    EXPECT_TRUE(StartsWithIgnoreCase("URL=HTTP://host/", "url=http://"));
    EXPECT_FALSE(StartsWithIgnoreCase("URL", "url="));
    // The bytes are x, 83 41, y, A. The 41 at offset 2 is a trail byte, so the first match is at
    // 4.
    EXPECT_EQ(FindIgnoreCase("x" + kA + "yA", "a"), 4u);
    EXPECT_EQ(FindIgnoreCase(kSo + "#word#", "#WORD#"), 2u);
    // An empty needle is found even when the search starts exactly at the end of the text.
    EXPECT_EQ(FindIgnoreCase("abc", "", 3), 3u);
    EXPECT_EQ(FindIgnoreCase("abc", "abcd"), npos);
}

}  // namespace
}  // namespace kavo::text
