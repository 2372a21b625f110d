#include "server/engine/Digest.h"

#include <gtest/gtest.h>

namespace kavo::engine {
namespace {

TEST(Digest, WordFormAndText) {
    const struct {
        const char* name;
        std::string input;
        std::string text;  // the standard hex digest with each group of four bytes reversed
    } cases[] = {
        {"empty input", "",
         "D98C1DD404B2008F980980E97E42F8EC"},                // d41d8cd98f00b204e9800998ecf8427e
        {"abc", "abc", "98500190B04FD23C7D3F96D6727FE128"},  // 900150983cd24fb0d6963f7d28e17f72
        {"NUL bytes count", std::string("a\0b", 3), ""},
    };
    for (const auto& c : cases) {
        const Md5Digest digest = Digest(c.input);
        if (!c.text.empty()) {
            EXPECT_EQ(DigestText(digest), c.text) << c.name;
        }
        EXPECT_FALSE(digest.IsEmpty()) << c.name;
        EXPECT_EQ(DigestFromText(DigestText(digest)), digest) << c.name;
    }
    EXPECT_EQ(Digest("abc").words[0], 0x98500190u);
    EXPECT_NE(Digest(std::string("a\0b", 3)), Digest("a"));
    EXPECT_TRUE(Md5Digest{}.IsEmpty());
    EXPECT_EQ(DigestText(Md5Digest{}), std::string(32, '0'));
}

TEST(Digest, TextOfWrongShapeReadsAsNoDigest) {
    const std::string good = "98500190B04FD23C7D3F96D6727FE128";
    EXPECT_EQ(DigestFromText("98500190b04fd23c7d3f96d6727fe128"), Digest("abc"));
    for (const std::string& bad : {good.substr(1), good + "0", good.substr(0, 31) + "G",
                                   std::string("-") + good.substr(1), std::string()}) {
        EXPECT_TRUE(DigestFromText(bad).IsEmpty()) << bad;
    }
}

TEST(Digest, Base64) {
    const struct {
        std::string input;
        std::string encoded;
    } cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"user:pass", "dXNlcjpwYXNz"},
        {"\xff\xfe\xfb", "//77"},
        {std::string("\0\0", 2), "AAA="},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Base64Encode(c.input), c.encoded) << c.input;
    }
    EXPECT_EQ(Base64Encode(std::string(100, 'x')).size(), 136u);  // no line breaks
}

TEST(Digest, ToShiftJisStopsAtNulAndKeepsLineEnds) {
    // EUC-JP あ, CR LF, い, then a NUL and more text that is not read.
    const std::string page("\xa4\xa2\r\n\xa4\xa4\0\xa4\xa6", 9);
    EXPECT_EQ(ToShiftJis(page), "\x82\xa0\r\n\x82\xa2");
    // Each call decides the encoding anew: the same bytes 0xB1 are a half-width katakana in
    // Shift_JIS text and part of a kanji in EUC-JP text.
    EXPECT_EQ(ToShiftJis("\x82\xa0\xb1"), "\x82\xa0\xb1");
    EXPECT_EQ(ToShiftJis("\xb1\xa1"), "\x89\x40");  // 院
    EXPECT_EQ(ToShiftJis("\x1b$B\x46\x7c\x1b(B\n"), "\x93\xfa\n");
}

}  // namespace
}  // namespace kavo::engine
