/*
 * Checks that the reasons behind check results survive a save and a load. SaveReasons writes a
 * list's reasons to a path that ReasonFileFor derives from the data file, and LoadReasons gives
 * them to a second list whose order and members may differ. Items are matched by name and address
 * together.
 */
#include "server/engine/ReasonFile.h"

#include <gtest/gtest.h>

#include "harness/TestEnvironment.h"
#include "server/engine/ItemList.h"

namespace kavo::engine {
namespace {

TargetItemRef Item(const std::string& name, const std::string& url, VerdictReason reason) {
    TargetItemRef item = MakeTargetItem();
    item->name = name;
    item->targetUrl = url;
    item->reason = std::move(reason);
    return item;
}

TEST(ReasonFileTest, ReasonsComeBackToTheItemsTheyBelongTo) {
    const std::filesystem::path file = ReasonFileFor(test::MakeTempDir() / "data.xml");
    ItemList saved;
    saved.Append(Item("a", "http://a/", {ReasonKind::Size, "3 \x81\xa8 4"}));
    // Two items of one name and address keep their order; odd bytes survive.
    saved.Append(Item("twin", "http://t/", {ReasonKind::HttpStatus, "HTTP/1.0 500 tab\there\\"}));
    // Tabs, backslashes and line breaks would upset a file of tab-separated lines, so they have to
    // come back unchanged.
    saved.Append(Item("twin", "http://t/", {ReasonKind::Tls, "line\nbreak"}));
    saved.Append(Item("never", "http://n/", {}));
    ASSERT_TRUE(SaveReasons(file, saved));

    ItemList loaded;
    loaded.Append(Item("twin", "http://t/", {}));
    loaded.Append(Item("a", "http://moved/", {}));  // another address: not the same item
    loaded.Append(Item("twin", "http://t/", {}));
    loaded.Append(Item("a", "http://a/", {}));
    LoadReasons(file, loaded);
    // The first twin in the list gets the first saved twin's reason and the next twin the second,
    // although another item stands between them.
    EXPECT_EQ(loaded[0]->reason, saved[1]->reason);
    EXPECT_EQ(loaded[1]->reason, VerdictReason{});
    EXPECT_EQ(loaded[2]->reason, saved[2]->reason);
    EXPECT_EQ(loaded[3]->reason, saved[0]->reason);
}

TEST(ReasonFileTest, ABrokenFileGivesNoReasonsAndNothingIsWrittenWithoutAny) {
    const std::filesystem::path folder = test::MakeTempDir();
    const std::filesystem::path file = ReasonFileFor(folder / "data.xml");
    ItemList none;
    none.Append(Item("a", "http://a/", {}));
    ASSERT_TRUE(SaveReasons(file, none));
    EXPECT_FALSE(std::filesystem::exists(file));

    // The first text has a wrong header above a well-formed line. The second has the right header,
    // then an unknown kind, a line with too few fields and a line of empty fields.
    for (const char* bytes : {"not the header\nsize\ta\thttp://a/\t1\n",
                              "# Kavo check reasons 1\nno-such-key\ta\thttp://a/\t\n"
                              "size\ta\thttp://a/\n\t\t\t\t\t\n"}) {
        test::WriteFile(file, bytes);
        LoadReasons(file, none);
        EXPECT_EQ(none[0]->reason, VerdictReason{}) << bytes;
    }
}

}  // namespace
}  // namespace kavo::engine
