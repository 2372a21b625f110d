/*
 * Covers a list of recent search words, held in memory as UTF-16 and stored as CP932 text under
 * numbered keys of an ini file, and the COM enumerators that read it. The tests call Load before
 * the first Insert; Insert then updates the list and writes the keys at once. An enumerator works
 * on a copy of the words, so later insertions do not reach it.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "harness/TestEnvironment.h"
#include "platform/com/Bstr.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Dispatch.h"
#include "platform/profile/Profile.h"
#include "platform/text/AnsiText.h"
#include "server/engine/SearchHistory.h"

namespace kavo::engine {
namespace {

namespace fs = std::filesystem;
using com::HRESULT;
using test::MakeTempDir;

std::u16string W(const char* utf8) {
    return com::Utf8ToUtf16(utf8);
}

std::string Key(const fs::path& ini, int i) {
    return profile::GetString(ini, SearchHistory::kSection, "Key" + std::to_string(i), "<none>");
}

// Reads up to `count` words with one Next call.
struct Fetch {
    HRESULT hr;
    std::vector<std::u16string> words;
};
// The strings handed out belong to the caller, so each is copied and then freed with
// CoTaskMemFree. The starting value of fetched is one no test expects: Next has to store the true
// count, 0 included, for the loop to be right.
Fetch Next(com::IEnumString* e, std::uint32_t count) {
    std::vector<char16_t*> out(count + 1, nullptr);
    std::uint32_t fetched = 12345;
    Fetch f{e->Next(count, out.data(), &fetched), {}};
    for (std::uint32_t i = 0; i < fetched; ++i) {
        f.words.emplace_back(out[i]);
        com::CoTaskMemFree(out[i]);
    }
    return f;
}

com::ComPtr<com::IEnumString> Enumerate(const SearchHistory& history) {
    com::IUnknown* unknown = nullptr;
    EXPECT_EQ(history.NewEnumerator(&unknown), com::S_OK);
    com::IEnumString* e = nullptr;
    EXPECT_EQ(unknown->QueryInterface(&e), com::S_OK);
    // QueryInterface added a reference of its own, so the first one is given back here. Adopt
    // takes over the other without adding to it, which leaves the enumerator with a count of one.
    unknown->Release();
    return com::ComPtr<com::IEnumString>::Adopt(e);
}

class SearchHistoryTest : public ::testing::Test {
  protected:
    // Declared before history, whose callback returns this path whenever it is asked.
    fs::path ini = MakeTempDir("history") / "Tovel.ini";
    SearchHistory history{[this] { return ini; }};
};

TEST_F(SearchHistoryTest, KeepsTheLast20WordsOldestFirst) {
    history.Load();
    for (int i = 1; i <= 21; ++i) {
        EXPECT_EQ(history.Insert(W(("w" + std::to_string(i)).c_str())), com::S_OK);
    }
    const std::vector<std::u16string> words = history.Words();
    ASSERT_EQ(words.size(), 20u);
    EXPECT_EQ(words.front(), W("w2"));
    EXPECT_EQ(words.back(), W("w21"));
    // The 21st word pushed out "w1", and the keys moved along with the list: Key0 now holds "w2"
    // and Key19 "w21".
    EXPECT_EQ(Key(ini, 0), "w2");
    EXPECT_EQ(Key(ini, 19), "w21");
    EXPECT_EQ(Key(ini, 20), "<none>");
}

TEST_F(SearchHistoryTest, AnEqualWordMovesToTheEndAndCaseMatters) {
    history.Load();
    for (const char* w : {"abc", "検索", "ABC", "abc"}) {
        history.Insert(W(w));
    }
    // The second "abc" takes the place of the first at the end, so four insertions leave three
    // words; "ABC" counts as a different word.
    EXPECT_EQ(history.Words(), (std::vector<std::u16string>{W("検索"), W("ABC"), W("abc")}));
    EXPECT_EQ(Key(ini, 0), text::FromUtf8("検索"));  // stored as CP932
    EXPECT_EQ(Key(ini, 2), "abc");
}

TEST_F(SearchHistoryTest, GapsInTheFileCloseUpAndKeysPastTheListAreLeftAlone) {
    // Words are taken in the order of their key numbers. The missing numbers and the empty Key5
    // are passed over, which leaves two words.
    ASSERT_TRUE(profile::WriteString(ini, "History", std::string("Key3"), std::string("three")));
    ASSERT_TRUE(profile::WriteString(ini, "History", std::string("Key7"), std::string("seven")));
    ASSERT_TRUE(profile::WriteString(ini, "History", std::string("Key5"), std::string("")));
    history.Load();
    EXPECT_EQ(history.Words(), (std::vector<std::u16string>{W("three"), W("seven")}));

    history.Insert(W("new"));
    EXPECT_EQ(Key(ini, 0), "three");
    EXPECT_EQ(Key(ini, 1), "seven");
    EXPECT_EQ(Key(ini, 2), "new");
    // Three words fill Key0 to Key2 only, so the old Key3 and Key7 keep their text.
    EXPECT_EQ(Key(ini, 3), "three");
    EXPECT_EQ(Key(ini, 7), "seven");

    // Load runs once: the file's later contents are not read again.
    ASSERT_TRUE(profile::WriteString(ini, "History", std::string("Key9"), std::string("nine")));
    history.Load();
    EXPECT_EQ(history.Words().size(), 3u);
}

TEST_F(SearchHistoryTest, AnEmptyWordStaysInMemoryButItsKeyIsRemoved) {
    history.Load();
    history.Insert(W("a"));
    history.Insert(W(""));
    // The second empty word equals the first and only moves to the end, where it already is.
    history.Insert(W(""));
    EXPECT_EQ(history.Words(), (std::vector<std::u16string>{W("a"), W("")}));
    EXPECT_EQ(Key(ini, 1), "<none>");

    // A new object on the same file acts as a restart. The empty word has no key, so it does not
    // come back.
    SearchHistory restarted([this] { return ini; });
    restarted.Load();
    EXPECT_EQ(restarted.Words(), std::vector<std::u16string>{W("a")});
}

TEST_F(SearchHistoryTest, EnumeratorsWorkOnASnapshot) {
    history.Load();
    for (const char* w : {"one", "two", "three"}) {
        history.Insert(W(w));
    }
    com::ComPtr<com::IEnumString> e = Enumerate(history);
    history.Insert(W("four"));

    Fetch all = Next(e.Get(), 30);
    // Asking for 30 and getting 3 still delivers the words; S_FALSE says only that there were
    // fewer than requested.
    EXPECT_EQ(all.hr, com::S_FALSE);
    EXPECT_EQ(all.words, (std::vector<std::u16string>{W("one"), W("two"), W("three")}));

    EXPECT_EQ(e->Reset(), com::S_OK);
    Fetch two = Next(e.Get(), 2);
    EXPECT_EQ(two.hr, com::S_OK);
    EXPECT_EQ(two.words.size(), 2u);

    // Clone starts at the first word of the same snapshot.
    com::IEnumString* raw = nullptr;
    ASSERT_EQ(e->Clone(&raw), com::S_OK);
    com::ComPtr<com::IEnumString> clone = com::ComPtr<com::IEnumString>::Adopt(raw);
    EXPECT_EQ(Next(clone.Get(), 1).words, std::vector<std::u16string>{W("one")});
    // The original stands after "two" and goes on with "three", so reading from the clone did not
    // move it.
    EXPECT_EQ(Next(e.Get(), 1).words, std::vector<std::u16string>{W("three")});
}

TEST_F(SearchHistoryTest, SkipMovesOnlyWhenEnoughWordsRemain) {
    history.Load();
    for (const char* w : {"one", "two", "three"}) {
        history.Insert(W(w));
    }
    com::ComPtr<com::IEnumString> e = Enumerate(history);
    // Only three words remain, so skipping four fails and the position stays at "one". Skipping
    // exactly three succeeds and leaves nothing to fetch.
    EXPECT_EQ(e->Skip(4), com::S_FALSE);
    EXPECT_EQ(Next(e.Get(), 1).words, std::vector<std::u16string>{W("one")});
    EXPECT_EQ(e->Reset(), com::S_OK);
    EXPECT_EQ(e->Skip(3), com::S_OK);
    Fetch none = Next(e.Get(), 1);
    EXPECT_EQ(none.hr, com::S_FALSE);
    EXPECT_TRUE(none.words.empty());
}

TEST_F(SearchHistoryTest, EnumeratorIdentityAndNullArguments) {
    history.Load();
    history.Insert(W("x"));
    com::ComPtr<com::IEnumString> e = Enumerate(history);
    char16_t* word = nullptr;
    std::uint32_t fetched = 0;
    EXPECT_EQ(e->Next(1, nullptr, &fetched), com::E_POINTER);
    EXPECT_EQ(e->Next(1, &word, nullptr), com::E_POINTER);

    void* out = nullptr;
    EXPECT_EQ(e->QueryInterface(com::IDispatch::iid, &out), com::E_NOINTERFACE);
    // COM requires the out pointer to be null when an interface is refused.
    EXPECT_EQ(out, nullptr);
    com::IUnknown* unknown = nullptr;
    ASSERT_EQ(e->QueryInterface(&unknown), com::S_OK);
    // Under COM's identity rule, asking an object for IUnknown gives the same pointer each time.
    EXPECT_EQ(unknown, static_cast<com::IUnknown*>(e.Get()));
    // The count goes back down to the one held by `e`.
    EXPECT_EQ(unknown->Release(), 1u);
    EXPECT_EQ(history.NewEnumerator(nullptr), com::E_POINTER);
}

TEST_F(SearchHistoryTest, InsertionsFromSeveralThreadsLoseNoWord) {
    history.Load();
    std::vector<std::thread> threads;
    // Four threads with five distinct words each make 20, exactly the limit, so nothing may be
    // pushed out and a lost word shows in the count.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < 5; ++i) {
                history.Insert(W(("t" + std::to_string(t) + "-" + std::to_string(i)).c_str()));
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    const std::vector<std::u16string> words = history.Words();
    ASSERT_EQ(words.size(), 20u);
    // The order between threads is not fixed, so each key is compared with whatever word memory
    // holds at that position.
    for (std::size_t i = 0; i < words.size(); ++i) {
        EXPECT_EQ(Key(ini, static_cast<int>(i)), text::WideToAnsi(words[i]));
    }
}

}  // namespace
}  // namespace kavo::engine
