// Reading "HtmlFilter.ini", command numbers and switching, and the rewriting of a text with the
// replacement syntax and the failures a filter may meet.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "harness/TestEnvironment.h"
#include "platform/profile/Profile.h"
#include "platform/text/AnsiText.h"
#include "toolbar/pagetools/HtmlFilterList.h"

namespace kavo::pagetools {
namespace {

std::filesystem::path IniFile(const std::string& body) {
    const auto file = test::MakeTempDir("filter") / "HtmlFilter.ini";
    test::WriteFile(file, body);
    return file;
}

std::unique_ptr<HtmlFilterList> ListOf(const std::filesystem::path& file,
                                       regexp::Limits limits = {}) {
    auto list = std::make_unique<HtmlFilterList>(regexp::CreateRegExp(limits));
    list->Load(file);
    return list;
}

// "section:command" for each loaded filter.
std::string Numbers(const HtmlFilterList& list) {
    std::string out;
    for (const HtmlFilter& f : list.Filters()) {
        out += (out.empty() ? "" : ",") + f.section + ":" + std::to_string(f.command);
    }
    return out;
}

struct LoadCase {
    const char* what;
    std::string ini;
    std::string expected;
    int nextCommand;
};

TEST(HtmlFilterListTest, FilterSectionsAreNumberedInFileOrderCountingTheUnloadedOnes) {
    const LoadCase cases[] = {
        {"prefix in any case, other sections ignored",
         "[Filter1]\nPattern=a\n[filterX]\nPattern=b\n[Other]\nPattern=c\n",
         "Filter1:500,filterX:501", 502},
        {"a section without pattern keeps its number",
         "[Filter1]\nPattern=a\n[Filter2]\nName=n\n[Filter3]\nPattern=c\n",
         "Filter1:500,Filter3:502", 503},
        {"the default pattern text is not loaded",
         "[Filter1]\nPattern=NOSETTING-DUMMY-\n[FILTER]\nPattern=x\n", "FILTER:501", 502},
        {"a shorter name is no filter section", "[Filte]\nPattern=a\n[Filter]\nPattern=b\n",
         "Filter:500", 501},
        {"junk lines and keys outside sections are passed over",
         "garbage\x01\x02\nPattern=x\n[broken\n=\n[Filter9]\n\x82\xA0=1\nPattern=p\n",
         "Filter9:500", 501},
        {"empty file", "", "", 500},
    };
    for (const LoadCase& c : cases) {
        auto list = ListOf(IniFile(c.ini));
        EXPECT_EQ(Numbers(*list), c.expected) << c.what;
        EXPECT_EQ(list->NextCommand(), c.nextCommand) << c.what;
    }
}

TEST(HtmlFilterListTest, MissingFileGivesAnEmptyList) {
    auto list = ListOf(test::MakeTempDir("none") / "HtmlFilter.ini");
    EXPECT_TRUE(list->Filters().empty());
    EXPECT_FALSE(list->AnyOn());
    EXPECT_FALSE(list->ToggleByCommand(kFirstFilterCommand));
    EXPECT_EQ(list->Apply(u"<p>x</p>"), u"<p>x</p>");
}

TEST(HtmlFilterListTest, KeysTakeTheirDefaultsAndOnlyOneCountsAsOn) {
    const std::string longName(600, 'n');
    auto list =
        ListOf(IniFile("[Filter1]\nPattern=a\n"
                       "[Filter2]\nPattern=b\nApply=2\nNoCase=0\nName=" +
                       longName +
                       "\n"
                       "[Filter3]\nPattern=\x82\xA0\nReplace=\x82\xA2$1\nApply=abc\n"
                       "NoCase=01\nName=\x83\x65\x83\x58\x83\x67\n"));
    const auto filters = list->Filters();
    ASSERT_EQ(filters.size(), 3u);
    EXPECT_EQ(filters[0].name, kFilterDefaultName);
    EXPECT_TRUE(filters[0].on);
    EXPECT_TRUE(filters[0].ignoreCase);
    EXPECT_EQ(filters[0].replacement, u"");
    EXPECT_EQ(filters[1].name, std::string(kFilterNameMaxBytes, 'n'));
    EXPECT_FALSE(filters[1].on);
    EXPECT_FALSE(filters[1].ignoreCase);
    EXPECT_EQ(filters[2].name, "\x83\x65\x83\x58\x83\x67");  // テスト, kept as CP932
    EXPECT_EQ(filters[2].pattern, u"\u3042");
    EXPECT_EQ(filters[2].replacement, u"\u3044$1");
    EXPECT_FALSE(filters[2].on);
    EXPECT_TRUE(filters[2].ignoreCase);  // "01" reads as 1
}

TEST(HtmlFilterListTest, ToggleInvertsOnlyLoadedFiltersAndTheFileChangesOnlyOnSave) {
    const std::string ini = "[Filter1]\nPattern=a\nApply=0\n[Filter2]\n[Filter3]\nPattern=c\n";
    const auto file = IniFile(ini);
    auto list = ListOf(file);
    EXPECT_TRUE(list->AnyOn());

    EXPECT_FALSE(list->ToggleByCommand(499));
    EXPECT_FALSE(list->ToggleByCommand(501));  // its section has no pattern
    EXPECT_FALSE(list->ToggleByCommand(503));
    EXPECT_TRUE(list->ToggleByCommand(502));
    EXPECT_FALSE(list->AnyOn());
    EXPECT_TRUE(list->ToggleByCommand(500));
    EXPECT_TRUE(list->AnyOn());
    EXPECT_EQ(test::ReadFile(file), ini);

    ASSERT_TRUE(list->SaveApplyFlags());
    EXPECT_EQ(profile::GetString(file, "Filter1", "Apply", "?"), "1");
    EXPECT_EQ(profile::GetString(file, "Filter2", "Apply", "?"), "?");
    EXPECT_EQ(profile::GetString(file, "Filter3", "Apply", "?"), "0");
    EXPECT_EQ(profile::GetString(file, "Filter3", "Pattern", "?"), "c");
    auto reread = ListOf(file);
    const auto filters = reread->Filters();
    ASSERT_EQ(filters.size(), 2u);
    EXPECT_TRUE(filters[0].on);
    EXPECT_FALSE(filters[1].on);
}

struct ApplyCase {
    const char* what;
    std::string ini;
    std::u16string text;
    std::u16string expected;
};

TEST(HtmlFilterListTest, ApplyRunsTheFiltersThatAreOnInOrderWithTheReplaceSyntax) {
    const ApplyCase cases[] = {
        {"every match, ignoring case by default", "[Filter1]\nPattern=<img[^>]*>\n",
         u"a<IMG src=1>b<img src=2>c", u"abc"},
        {"whole match, groups and dollar",
         "[Filter1]\nPattern=(\\w+)@(\\w+)(z)?\nReplace=[$&|$2 at $1|$$|$3|$9|$]\n", u"x a@b y",
         u"x [a@b|b at a|$||$9|$] y"},
        {"case kept when NoCase is 0", "[Filter1]\nPattern=b\nReplace=X\nNoCase=0\n", u"bB", u"XB"},
        {"filters that are off do nothing", "[Filter1]\nPattern=a\nReplace=X\nApply=0\n", u"aa",
         u"aa"},
        {"each filter works on the result of the one before",
         "[Filter1]\nPattern=a\nReplace=b\n[Filter2]\nPattern=b\nReplace=c\n", u"ab", u"cc"},
        {"an invalid pattern fails alone",
         "[Filter1]\nPattern=(\nReplace=X\n[Filter2]\nPattern=q\nReplace=Q\n", u"(q", u"(Q"},
        {"CP932 pattern and replacement",
         "[Filter1]\nPattern=\x93\xFA\x96\x7B\nReplace=\x83\x6E\x83\x6E$&\n", u"\u65E5\u672C!",
         u"\u30CF\u30CF\u65E5\u672C!"},
    };
    for (const ApplyCase& c : cases) {
        auto list = ListOf(IniFile(c.ini));
        EXPECT_EQ(list->Apply(c.text), c.expected) << c.what;
    }
}

TEST(HtmlFilterListTest, AFilterThatHitsTheMatchLimitLeavesTheTextAndTheNextStillRuns) {
    regexp::Limits limits;
    limits.matchLimit = 100'000;
    auto list = ListOf(IniFile("[Filter1]\nPattern=(a+)+$|b\nReplace=X\n"
                               "[Filter2]\nPattern=b\nReplace=B\n"),
                       limits);
    // Without the limit the first filter would turn "b" into "X".
    const std::u16string text = std::u16string(40, u'a') + u"!b";
    EXPECT_EQ(list->Apply(text), std::u16string(40, u'a') + u"!B");
}

TEST(HtmlFilterListTest, AHugePageIsRewrittenWhole) {
    auto list = ListOf(IniFile("[Filter1]\nPattern=<img\\b[^>]*>\n"));
    std::u16string page;
    std::u16string expected;
    for (int i = 0; i < 100'000; ++i) {
        page += u"<p>line text</p><IMG src=\"x.png\">\r\n";
        expected += u"<p>line text</p>\r\n";
    }
    EXPECT_EQ(list->Apply(page), expected);
}

TEST(HtmlFilterListTest, WindowsOfOneProcessShareTheListFromTheirOwnThreads) {
    auto list =
        ListOf(IniFile("[Filter1]\nPattern=<img[^>]*>\n"
                       "[Filter2]\nPattern=(\\d+)\nReplace=#$1\nNoCase=0\n"
                       "[Filter3]\nPattern=never-there\nReplace=X\n"));
    const std::u16string page = u"<p>1 <img src=a>22 <IMG>333</p>";
    const std::u16string expected = u"<p>#1 #22 #333</p>";
    std::vector<int> wrong(4, 0);
    std::vector<int> untoggled(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                if (list->Apply(page) != expected) {
                    ++wrong[t];
                }
                if (!list->ToggleByCommand(502)) {
                    ++untoggled[t];
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
    EXPECT_EQ(untoggled, std::vector<int>(4, 0));
    EXPECT_TRUE(list->AnyOn());
}

TEST(HtmlFilterListTest, TheShippedFileLoadsBothExamplesSwitchedOff) {
    auto list = ListOf(KAVO_SHIPPED_HTML_FILTER);
    const auto filters = list->Filters();
    ASSERT_EQ(filters.size(), 2u);
    EXPECT_FALSE(list->AnyOn());
    EXPECT_EQ(text::AnsiToWide(filters[0].name), u"\u753B\u50CF\u3092\u6D88\u3059");
    ASSERT_TRUE(list->ToggleByCommand(500));
    ASSERT_TRUE(list->ToggleByCommand(501));
    EXPECT_EQ(list->Apply(u"<p>a<img src=x>b<IFRAME src=y>\n<b>in</b></iframe>c</p>"),
              u"<p>abc</p>");
}

}  // namespace
}  // namespace kavo::pagetools
