// Words picked up from the addresses of a search engine's result pages.
#include <gtest/gtest.h>

#include "tests/toolbar/search/SearchFixtures.h"
#include "toolbar/search/ResultPageWords.h"

namespace kavo::search {
namespace {

using test::A;

// Passes result page addresses to the function that extracts the search words and compares its
// optional result. Words come back in the ANSI code page, each followed by one space, so "a+b%20c"
// gives "a b c " with a space at the end. The search for "q=" also matches the end of another
// name, which is why hq=first wins over q=second.
TEST(ResultPageWordsTest, TheFirstQValueBecomesTheWords) {
    const struct {
        const char* name;
        std::string address;
        std::optional<std::string> words;
    } cases[] = {
        {"plus and escaped space", "http://www.google.co.jp/search?q=a+b%20c", "a b c "},
        {"empty pieces dropped", "http://www.google.com/search?q=++a+++b+&hl=ja", "a b "},
        {"prefix in any case", "HTTP://WWW.Google.co.jp/search?q=x", "x "},
        {"another name ending in q", "http://www.google.co.jp/search?hq=first&q=second", "first "},
        {"Shift_JIS bytes", "http://www.google.co.jp/search?q=%8C%9F%8D%F5", A("検索 ")},
        {"EUC-JP recognised", "http://www.google.co.jp/search?q=%B8%A1%BA%F7", A("検索 ")},
        {"UTF-8 marked", "http://www.google.co.jp/search?q=%E6%A4%9C%E7%B4%A2&ie=UTF-8",
         A("検索 ")},
        {"a lone percent stays", "http://www.google.co.jp/search?q=100%+x%2", "100% x%2 "},
        {"operator query", "http://www.google.co.jp/search?q=site:example.jp+a", std::nullopt},
        {"empty value", "http://www.google.co.jp/search?q=&x=1", std::nullopt},
        {"nothing after q=", "http://www.google.co.jp/search?q=", std::nullopt},
        {"no q", "http://www.google.co.jp/search?p=a", std::nullopt},
        {"another engine", "http://search.example.jp/search?q=a", std::nullopt},
    };
    // No words is expressed as nullopt, not as an empty string; the empty value, the operator
    // query and the foreign host all expect it.
    for (const auto& c : cases) {
        EXPECT_EQ(ResultPageWords(c.address), c.words) << c.name;
    }
}

}  // namespace
}  // namespace kavo::search
