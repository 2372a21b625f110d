/*
 * Pins down the regular expression dialect, match positions, replacement notation and error
 * behaviour of RegExp on UTF-16 text. A test sets the pattern and flags on an object and then runs
 * Execute, Replace or Test, which is also the point where a bad pattern is reported. Settings stay
 * on the object between calls, and several tests change them midway to check that the next call
 * follows. The last group uses very long input and tight limits, where the outcome must be a
 * correct result or an Error, not a silent non-match.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/regexp/RegExp.h"

namespace kavo::regexp {
namespace {

std::string Narrow(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            out += "\\u" + std::to_string(static_cast<unsigned>(c));
        }
    }
    return out;
}

// The values of all matches joined by "|".
std::u16string Joined(const MatchCollection& matches) {
    std::u16string out;
    // The separator goes before each value but the first. No matches and a single empty match both
    // give an empty string, so tests that care about the difference check size() or empty().
    for (std::size_t i = 0; i < matches.size(); ++i) {
        out += (i ? u"|" : u"") + matches[i].Value;
    }
    return out;
}

struct DialectCase {
    const char* name;
    std::u16string pattern;
    bool ignoreCase;
    bool multiline;
    std::u16string text;
    std::u16string expected;  // values of the global matches, joined by "|"
};

TEST(RegExpDialect, MatchesAsTheCallersExpect) {
    const std::vector<DialectCase> cases = {
        {"dot matches CR but not LF", u"a.b", false, false, u"a\rb a\nb", u"a\rb"},
        {"dollar only at the very end", u"c$", false, false, u"abc\n abc", u"c"},
        {"dollar not before a final LF", u"abc$", false, false, u"abc\n", u""},
        {"multiline dollar before LF", u"c$", false, true, u"abc\nabc", u"c|c"},
        {"caret at the start only", u"^a", false, false, u"ab\nab", u"a"},
        {"lazy tags", u"<.+?>", false, false, u"<a href=x>t</a>", u"<a href=x>|</a>"},
        {"tag spanning a line is left alone", u"<.+?>", false, false, u"<a\n b>", u""},
        {"word class is ASCII", u"\\w+", false, false, u"abc日本_9", u"abc|_9"},
        {"space class is ASCII", u"\\s+", false, false, u"a\u3000b \t\r\nc", u" \t\r\n"},
        {"digits", u"\\d+", false, false, u"x12３4", u"12|4"},
        {"negated classes", u"\\S\\D\\W", false, false, u"x-! 1", u"x-!"},
        {"unicode escape", u"\\u3042+", false, false, u"いああう", u"ああ"},
        {"hex escape", u"\\x41", false, false, u"aAb", u"A"},
        {"ignore case", u"meta", true, false, u"<META><Meta>", u"META|Meta"},
        {"ignore case full-width", u"ａｂ", true, false, u"ＡＢ", u"ＡＢ"},
        {"case matters by default", u"meta", false, false, u"<META>", u""},
        {"non-capturing group and alternation", u"(?:ab|cd)+", false, false, u"xabcdab-cd",
         u"abcdab|cd"},
        {"counted repeat", u"a{2,3}", false, false, u"aaaaa", u"aaa|aa"},
        {"lazy counted repeat", u"a{2,3}?", false, false, u"aaaaa", u"aa|aa"},
        {"class with ranges and negation", u"[^<>]+", false, false, u"ab<c>d", u"ab|c|d"},
        {"Shift_JIS trail byte 0x5C is no backslash", u"\\\\", false, false, u"表ソ能\\", u"\\"},
        {"surrogate pair is one character", u"^.$", false, false, u"😀", u"😀"},
        {"empty class matches nothing", u"a[]", false, false, u"a[]", u""},
        {"any-character class", u"a[^]b", false, false, u"a\nb", u"a\nb"},
        {"unset back-reference matches empty", u"(x)?\\1y", false, false, u"y", u"y"},
        {"META tag over lines", u"<META\\s+?NAME=(?:WWWC|\"WWWC\")(?:.|\n)*?>", true, false,
         u"<html><meta name=\"wwwc\"\r\n content=\"2024/01/02 03:04\"><p>",
         u"<meta name=\"wwwc\"\r\n content=\"2024/01/02 03:04\">"},
        {"address pattern", u"ttp://[-_.!~*'()a-zA-Z0-9;/?:@&=+$,%#]+", false, false,
         u"見て ttp://a.jp/~x/ と http://b.jp/?q=1&r=2$、以上",
         u"ttp://a.jp/~x/|ttp://b.jp/?q=1&r=2$"},
    };
    for (const DialectCase& c : cases) {
        // A new object for each row keeps the flags of one case from leaking into the next.
        RegExp re;
        re.SetPattern(c.pattern);
        re.SetIgnoreCase(c.ignoreCase);
        re.SetMultiline(c.multiline);
        re.SetGlobal(true);
        EXPECT_EQ(Narrow(Joined(re.Execute(c.text))), Narrow(c.expected)) << c.name;
    }
}

TEST(RegExpExecute, ReportsPositionsAndGroups) {
    RegExp re;
    re.SetPattern(u"(\\w+)=(\\d+)?");
    re.SetGlobal(true);
    // Positions count UTF-16 units: the two kanji and the space take 0 to 2, so "a=1" starts at 3
    // and "bc=" at 7. Offsets into a UTF-8 copy of the text would come out larger.
    const MatchCollection matches = re.Execute(u"日本 a=1 bc=");
    ASSERT_EQ(matches.size(), 2u);
    EXPECT_EQ(matches[0].Value, u"a=1");
    EXPECT_EQ(matches[0].FirstIndex, 3u);
    EXPECT_EQ(matches[0].Length, 3u);
    EXPECT_EQ(matches[0].SubMatches, (std::vector<std::u16string>{u"a", u"1"}));
    EXPECT_EQ(matches[1].FirstIndex, 7u);
    // The optional digits did not take part in this match, yet their slot stays in the list as an
    // empty string, so group numbers keep their places.
    EXPECT_EQ(matches[1].SubMatches, (std::vector<std::u16string>{u"bc", u""}));

    // The pattern set above stays in force; without the global flag Execute stops after the first
    // match.
    re.SetGlobal(false);
    EXPECT_EQ(Joined(re.Execute(u"a=1 b=2")), u"a=1");
    EXPECT_TRUE(re.Execute(u"---").empty());
    EXPECT_TRUE(re.Test(u"x="));
    EXPECT_FALSE(re.Test(u"==="));
}

TEST(RegExpExecute, EmptyMatchesAdvanceOneCharacter) {
    RegExp re;
    // This pattern can match nothing at all, so the global search has to step forward by itself
    // after an empty match or it would never end. The step must cross a whole surrogate pair and
    // not land in its middle.
    re.SetPattern(u"x*");
    re.SetGlobal(true);
    const MatchCollection matches = re.Execute(u"axx😀");
    ASSERT_EQ(matches.size(), 4u);  // "" at 0, "xx" at 1, "" at 3, "" at 5 (after the pair)
    EXPECT_EQ(matches[1].Value, u"xx");
    EXPECT_EQ(matches[2].FirstIndex, 3u);
    EXPECT_EQ(matches[3].FirstIndex, 5u);
    // Empty matches at 0, 1, 2 and 3 each insert a dash, including the one after the last
    // character.
    EXPECT_EQ(re.Replace(u"abc", u"-"), u"-a-b-c-");
    re.SetPattern(u"$");
    EXPECT_EQ(re.Replace(u"ab", u"!"), u"ab!");
}

TEST(RegExpReplace, ExpandsReplacementNotation) {
    struct Case {
        const char* name;
        std::u16string replacement;
        std::u16string expected;
    };
    // Pattern (\w)(\d)?- over "a1-b-": two groups, the second unset in the second match.
    const std::vector<Case> cases = {
        {"whole match", u"[$&]", u"[a1-][b-]"},
        {"groups", u"$2$1", u"1ab"},
        {"dollar dollar", u"$$1", u"$1$1"},
        {"group beyond the pattern's is literal", u"$3", u"$3$3"},
        {"dollar zero is literal", u"$0", u"$0$0"},
        {"other dollar text is literal", u"$x$", u"$x$$x$"},
        {"empty replacement deletes", u"", u""},
    };
    RegExp re;
    re.SetPattern(u"(\\w)(\\d)?-");
    re.SetGlobal(true);
    for (const Case& c : cases) {
        EXPECT_EQ(Narrow(re.Replace(u"a1-b-", c.replacement)), Narrow(c.expected)) << c.name;
    }
    re.SetGlobal(false);
    // Without the global flag just "a1-" is replaced, and the rest of the text is copied as it
    // stands.
    EXPECT_EQ(re.Replace(u"a1-b-", u"<$1>"), u"<a>b-");
    EXPECT_EQ(re.Replace(u"no match here!", u"x"), u"no match here!");
}

TEST(RegExpReplace, KeepsUnpairedSurrogatesOfTheText) {
    RegExp re;
    re.SetPattern(u"b.");
    re.SetGlobal(true);
    // 0xD800 and 0xDC00 are halves of a pair kept apart by "b", so the text is not valid UTF-16.
    // The dot does not match the lone 0xDC00, which leaves the first "b" alone; "bc" becomes the
    // dash, and the final "b" has nothing after it to match. Both halves must reach the result
    // unchanged.
    const std::u16string text = {u'a', 0xD800, u'b', 0xDC00, u'b', u'c', u'b'};
    const std::u16string expected = {u'a', 0xD800, u'b', 0xDC00, u'-', u'b'};
    EXPECT_EQ(re.Replace(text, u"-"), expected);
}

// Alters one object between calls. Anything RegExp prepares for a pattern and its flags has to be
// renewed when either changes, or a later line would still see the earlier behaviour.
TEST(RegExpReplace, FollowsPropertyChanges) {
    RegExp re;
    re.SetPattern(u"a");
    re.SetGlobal(true);
    EXPECT_EQ(re.Replace(u"aAa", u""), u"A");
    re.SetIgnoreCase(true);
    EXPECT_EQ(re.Replace(u"aAa", u""), u"");
    re.SetPattern(u"b");
    // Ignoring case is still on from above, so both "b" and "B" go.
    EXPECT_EQ(re.Replace(u"aAbB", u""), u"aA");
    // Setting a broken pattern does not throw; the error comes with the next use. The object must
    // work again once a valid pattern follows.
    re.SetPattern(u"(");
    EXPECT_THROW((void)re.Replace(u"aAbB", u""), Error);
    re.SetPattern(u"^a$");
    re.SetMultiline(true);
    EXPECT_EQ(re.Replace(u"a\nA\nb", u"x"), u"x\nx\nb");
}

TEST(RegExpErrors, InvalidPatternRaisesOnEveryUse) {
    for (const std::u16string pattern : {u"(", u"a**", u"[z-a]", u"(?<n", u"\\"}) {
        RegExp re;
        re.SetPattern(pattern);
        try {
            const std::u16string replaced = re.Replace(u"text", u"");
            ADD_FAILURE() << Narrow(pattern) << " was accepted, giving " << Narrow(replaced);
        } catch (const Error& e) {
            EXPECT_FALSE(e.Description().empty());
            EXPECT_NE(std::string(e.what()).find("offset"), std::string::npos) << e.what();
        }
        // The same object has already failed once in Replace. The later calls must raise again and
        // not treat the failed pattern as ready or as one that matches nothing.
        EXPECT_THROW((void)re.Execute(u"text"), Error);
        EXPECT_THROW((void)re.Test(u"text"), Error);
    }
}

TEST(RegExpErrors, MatchLimitRaisesInsteadOfReturningTheTextUnchanged) {
    Limits limits;
    limits.matchLimit = 10'000;
    RegExp re(limits);
    // The optional space lets the run of 40 letters be split between inner and outer repeat in
    // exponentially many ways, and the "!" makes each of them fail at the end. The search
    // therefore hits the limit of 10,000 long before it could prove there is no match.
    re.SetPattern(u"^(\\w+\\s?)*$");
    re.SetGlobal(true);
    const std::u16string text = std::u16string(40, u'a') + u"!";
    try {
        const std::u16string replaced = re.Replace(text, u"");
        // Returning normally is the failure looked for: the caller would get its text back and
        // take it for a text without matches.
        FAIL() << "no error, giving " << Narrow(replaced);
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("limit"), std::string::npos) << e.what();
    }
}

TEST(RegExpLarge, FallsBackToTheInterpreterWhenTheJitStackRunsOut) {
    Limits limits;
    limits.jitStackBytes = 64 * 1024;
    RegExp re(limits);
    // Each repetition of the group keeps a backtracking frame: far more than 64 KB of JIT stack.
    re.SetPattern(u"(?:a|b)*c");
    std::u16string text;
    // Builds 200,000 letters, so the group repeats 200,000 times before the final "c" and the one
    // match is 200,001 units long.
    for (int i = 0; i < 100'000; ++i) {
        text += u"ab";
    }
    text += u"c";
    const MatchCollection matches = re.Execute(text);
    ASSERT_EQ(matches.size(), 1u);
    EXPECT_EQ(matches[0].Length, text.size());
}

TEST(RegExpLarge, HeapLimitOnHugeBacktrackingRaises) {
    // Uses the default limits, unlike the test above, and about a hundred times as much text.
    RegExp re;
    re.SetPattern(u"(?:a|b)*c");
    std::u16string text;
    text.reserve(20 * 1024 * 1024);
    while (text.size() < 20 * 1024 * 1024) {
        text += u"ab";
    }
    text += u"c";
    // Too deep for the JIT stack and the interpreter's heap limit: an error, not a crash.
    EXPECT_THROW((void)re.Execute(text), Error);
}

TEST(RegExpLarge, RemovesTagsFromA20MegabytePage) {
    const std::u16string entry =
        u"<div class=\"entry\"><h2><a href=\"/~user/1.html\">第1回　今日</a></h2>\r\n"
        u"<p>朝から<strong>雨</strong>が降っていた。<br>\n<img src=\"x.gif\"\n "
        u"alt=\"a\"></p></div>\n";
    // The img tag survives because it has a line feed inside, which the dot does not match.
    const std::u16string kept =
        u"第1回　今日\r\n朝から雨が降っていた。\n<img src=\"x.gif\"\n alt=\"a\">\n";
    std::u16string page;
    // The size counts UTF-16 units, so the page takes about 40 MB of memory. The extra room holds
    // the last entry, which may run past the 20 MB mark.
    page.reserve(21 * 1024 * 1024);
    std::size_t entries = 0;
    while (page.size() < 20 * 1024 * 1024) {
        page += entry;
        ++entries;
    }
    RegExp re;
    re.SetPattern(u"<.+?>");
    re.SetGlobal(true);
    const std::u16string result = re.Replace(page, u"");
    // The total length vouches for the entries in between, as the text itself is compared just at
    // the first and last entry.
    ASSERT_EQ(result.size(), kept.size() * entries);
    EXPECT_EQ(result.substr(0, kept.size()), kept);
    EXPECT_EQ(result.substr(result.size() - kept.size()), kept);

    // One 20 MB line that is a single tag, and one with no tag end at all.
    std::u16string line = u"<" + std::u16string(20 * 1024 * 1024, u'x') + u">";
    const MatchCollection matches = re.Execute(line);
    ASSERT_EQ(matches.size(), 1u);
    EXPECT_EQ(matches[0].Length, line.size());
    // Overwrites the closing ">", so the lazy repeat runs to the end of the line without success
    // and the text must come back at full length.
    line.back() = u'x';
    EXPECT_EQ(re.Replace(line, u"").size(), line.size());
}

}  // namespace
}  // namespace kavo::regexp
