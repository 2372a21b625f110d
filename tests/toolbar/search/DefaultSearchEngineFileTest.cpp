// The "SearchEngine.xml" that new users get: it loads into a list whose engines all work from
// the search bar and the address bar.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "platform/ui/MessageBoxRecorder.h"
#include "tests/toolbar/search/SearchFixtures.h"
#include "toolbar/search/SearchEngineMenu.h"
#include "toolbar/search/SearchQuery.h"

namespace kavo::search {
namespace {

// Finds the shipped list file and records the message boxes, so that a test can show that reading
// the list raised no complaint.
class DefaultSearchEngineFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The variable must be checked before use, since a path cannot be made from a null
        // pointer.
        const char* dir = std::getenv("KAVO_PROGRAM_DIR");
        ASSERT_NE(dir, nullptr) << "run by CTest, which names the build's program folder";
        path = std::filesystem::path(dir) / "Default" / "SearchEngine.xml";
        ASSERT_TRUE(std::filesystem::is_regular_file(path)) << path;
    }

    std::filesystem::path path;
    ui::MessageBoxRecorder boxes;
};

// Appends the engines of a group and then, by recursion, those of its child groups. Entries that
// only shape the menu (submenus, separators, column breaks) are left out. `out` is not cleared,
// which is what lets the recursive calls add to the same list.
void CollectEngines(const SearchEngineTree& group, std::vector<SearchEngineRef>& out) {
    for (const SearchEngineRef& entry : group.entries) {
        if (!IsSubmenuEntry(*entry) && !IsSeparatorEntry(*entry) && !IsColumnBreakEntry(*entry)) {
            out.push_back(entry);
        }
    }
    for (const auto& child : group.children) {
        CollectEngines(*child, out);
    }
}

TEST_F(DefaultSearchEngineFileTest, LoadsIntoGroupsOfWebEngines) {
    SearchEngineFile file(path, boxes);
    SearchEngineTreeRef tree = file.Load();
    // A failed load gives a null tree; the text of the last message box then tells the reason in
    // the test output.
    ASSERT_TRUE(tree) << boxes.last().text;
    EXPECT_EQ(boxes.count(), 0u);

    // The search bar starts with the first entry.
    ASSERT_FALSE(tree->entries.empty());
    EXPECT_EQ(tree->entries[0]->name, "Google");
    ASSERT_GE(tree->children.size(), 2u);
    // Looks at the top-level groups only; the engines of deeper groups are reached through
    // CollectEngines below.
    for (const auto& group : tree->children) {
        EXPECT_FALSE(group->name.empty());
        EXPECT_FALSE(group->entries.empty()) << group->name;
    }

    std::vector<SearchEngineRef> engines;
    CollectEngines(*tree, engines);
    EXPECT_GE(engines.size(), 8u);
    for (const SearchEngineRef& engine : engines) {
        EXPECT_TRUE(IsWebEngineAddress(engine->href)) << engine->href;
        // Without the placeholder in its arg an engine would have no place for the typed word.
        EXPECT_NE(engine->arg.find(kWordPlaceholder), std::string::npos) << engine->name;
    }

    EngineMenu menu;
    std::vector<SearchEngineRef> entries;
    int command = kEngineMenuFirstCommand;
    BuildEngineMenu(*tree, command, entries, menu, kEngineMenuCommandEnd);
    // At the top level the menu has one item for each entry, and a submenu counts as one, however
    // many engines it holds.
    EXPECT_EQ(menu.items.size(), tree->entries.size());
    // The flat list must hold the same number of engines as the walk over the tree. Separators are
    // subtracted because they are listed there too: 12 entries with 2 separators stand for 10
    // engines. An engine left out for want of a command number would show up here.
    EXPECT_EQ(entries.size() - static_cast<std::size_t>(std::count_if(
                                   entries.begin(), entries.end(),
                                   [](const SearchEngineRef& e) { return IsSeparatorEntry(*e); })),
              engines.size());
}

TEST_F(DefaultSearchEngineFileTest, ShortcutKeysAndTheAddressBarFindTheirEngines) {
    SearchEngineFile file(path, boxes);
    // The name is asserted first, since the checks after it mean nothing for another engine.
    SearchEngineRef google = file.FindByKey('g');
    ASSERT_EQ(google->name, "Google");
    EXPECT_EQ(google->code, SearchCode::Utf8);
    // 東京 is E6 9D B1 E4 BA AC in UTF-8, and each byte becomes one escape; the ie and oe parts come
    // after the word unchanged.
    EXPECT_EQ(BuildSearchRequest(*google, test::A("東京")).address,
              "http://www.google.co.jp/search?q=%E6%9D%B1%E4%BA%AC&ie=UTF-8&oe=UTF-8");
    EXPECT_EQ(file.FindByKey('d')->name, test::A("goo辞書"));
    // An unknown key gives an entry with an empty name and not a null reference, so the result can
    // be read without a check.
    EXPECT_TRUE(file.FindByKey('#')->name.empty());

    AddressBarEngine wiki = file.FindForAddressBar('w');
    EXPECT_TRUE(wiki.found);
    EXPECT_EQ(BuildAddressBarQuery(wiki, test::A("京都")),
              "http://ja.wikipedia.org/w/index.php?search=%E4%BA%AC%E9%83%BD");
    // No key at all means the first usable engine. The address still holds the placeholder at this
    // stage; BuildAddressBarQuery puts the word in, as it does for the engine above.
    AddressBarEngine first = file.FindForAddressBar(std::nullopt);
    EXPECT_EQ(first.address, "http://www.google.co.jp/search?q=#WORD#&ie=UTF-8&oe=UTF-8");
    EXPECT_EQ(boxes.count(), 0u);
}

}  // namespace
}  // namespace kavo::search
