/*
 * Checks the record kept for each watched page and the ordered list of such records. The list
 * tests build short lists and compare the joined names, so one string shows both content and
 * order. They also follow the dirty flag, which membership changes raise and the test lowers by
 * hand between steps. Records are shared references, so a list and an outside holder can own the
 * same one.
 */
#include <gtest/gtest.h>

#include "platform/text/AnsiText.h"
#include "server/engine/ItemList.h"

namespace kavo::engine {
namespace {

TargetItemRef Named(const char* name) {
    TargetItemRef item = MakeTargetItem();
    item->name = name;
    item->targetUrl = std::string("http://example.jp/") + name;
    return item;
}

// Dereferences every element, so it counts on the list holding no null reference. One-letter names
// keep the joined text unambiguous.
std::string Names(const ItemList& list) {
    std::string out;
    for (const auto& item : list) {
        out += item->name;
    }
    return out;
}

TEST(TargetItem, NewRecordHasTheDefaults) {
    const TargetItem t;
    EXPECT_EQ(t.level, 1);
    EXPECT_EQ(t.interval, 120);
    EXPECT_EQ(t.status, ItemStatus::Unchecked);
    EXPECT_EQ(t.errorCount, 0);
    EXPECT_TRUE(t.access->useDefaultProxy);
    EXPECT_TRUE(t.cacheAddress);
    EXPECT_EQ(t.checkState.checkMethods, kCheckModifiedSince | kCheckContentLength);
    EXPECT_EQ(t.checkState.filterFlags, 0);
    EXPECT_EQ(t.checkState.size, -1);
    EXPECT_TRUE(t.checkState.digest.IsEmpty());
    EXPECT_FALSE(IsSet(t.lastCheck));
    EXPECT_FALSE(IsSet(t.checkState.lastOpened));
    EXPECT_FALSE(IsSet(t.checkState.lastModified));
}

TEST(TargetItem, StatusAndLevelTexts) {
    const std::pair<ItemStatus, std::u16string> statuses[] = {
        {ItemStatus::Updated, u"更新"},          {ItemStatus::Unchecked, u"未チェック"},
        {ItemStatus::NotUpdated, u"未更新"},     {ItemStatus::Cancelled, u"キャンセル"},
        {ItemStatus::TimedOut, u"タイムアウト"}, {ItemStatus::Error, u"エラー"},
        {ItemStatus::Checking, u"チェック中"},   {ItemStatus::GettingInfo, u"情報取得中"},
    };
    for (const auto& [status, text] : statuses) {
        EXPECT_EQ(ItemStatusText(status), text::WideToAnsi(text));
    }
    // The number 8 matches none of the states above and gives an empty text.
    EXPECT_EQ(ItemStatusText(static_cast<ItemStatus>(8)), "");
    EXPECT_EQ(LevelText(0), text::WideToAnsi(u"低"));
    EXPECT_EQ(LevelText(1), text::WideToAnsi(u"中"));
    EXPECT_EQ(LevelText(2), text::WideToAnsi(u"高"));
    EXPECT_EQ(LevelText(3), "");
}

TEST(TargetItem, UrlToOpenFallsBackToTheTarget) {
    TargetItem t;
    t.targetUrl = "http://a/";
    EXPECT_EQ(t.UrlToOpen(), "http://a/");
    t.openUrl = "http://b/";
    EXPECT_EQ(t.UrlToOpen(), "http://b/");
}

TEST(ItemList, MembershipChangesSetItemsDirtyRotationDoesNot) {
    ItemList list;
    EXPECT_FALSE(list.ItemsDirty());
    list.Append(Named("a"));
    list.Append(Named("b"));
    list.Append(Named("c"));
    // A null reference is dropped, not stored.
    list.Append(nullptr);
    EXPECT_EQ(Names(list), "abc");
    EXPECT_TRUE(list.ItemsDirty());

    list.SetItemsDirty(false);
    // Rotate returns the front record and moves it to the back, so "abc" becomes "bca".
    EXPECT_EQ(list.Rotate()->name, "a");
    EXPECT_EQ(Names(list), "bca");
    EXPECT_FALSE(list.ItemsDirty());

    // After Remove the list no longer owns this record, so the pointer serves only as an address
    // to compare and must not be dereferenced.
    const TargetItem* c = list[1].get();
    EXPECT_EQ(list.IndexOf(c), 1u);
    EXPECT_TRUE(list.Remove(c));
    EXPECT_TRUE(list.ItemsDirty());
    EXPECT_FALSE(list.Remove(c));
    EXPECT_EQ(list.IndexOf(c), list.size());
    EXPECT_EQ(Names(list), "ba");

    list.SetItemsDirty(false);
    // The list holds two records, so index 2 is one past the end and is refused.
    EXPECT_FALSE(list.RemoveAt(2));
    EXPECT_FALSE(list.ItemsDirty());
    EXPECT_TRUE(list.RemoveAt(0));
    EXPECT_EQ(Names(list), "a");

    list.Sort([](const TargetItemRef& x, const TargetItemRef& y) { return x->name < y->name; },
              true);
    list.Clear();
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.Rotate(), nullptr);
}

TEST(ItemList, AnItemRemovedWhileHeldElsewhereStaysAlive) {
    ItemList list;
    list.Append(Named("a"));
    TargetItemRef check = list.front();  // a running check's reference
    // A weak reference owns nothing, so it expires exactly when the last owner lets go.
    std::weak_ptr<TargetItem> watch = check;
    list.ReplaceAll({Named("x"), nullptr, Named("y")});
    EXPECT_EQ(Names(list), "xy");
    ASSERT_FALSE(watch.expired());
    check->status = ItemStatus::NotUpdated;  // the check's result lands in the detached record
    check.reset();
    EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace kavo::engine
