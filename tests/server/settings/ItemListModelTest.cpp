/*
 * Pins down how an item list is shown: the text CellText makes for each kind of cell, the order
 * SortItems leaves, and what the Qt model answers. CellText turns an item's fields into code-page
 * bytes, with dates shifted by a given offset from UTC. SortItems reorders the ItemList in place,
 * so the sort cases read the names back from the same list. ItemListModel works on the caller's
 * list, reading a cell when it is asked, while its row count stays what SetRowCount last said; the
 * two can disagree for a while.
 */
#include "server/settings/ItemListModel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text/AnsiText.h"
#include "server/engine/ItemList.h"
#include "server/settings/ItemColumns.h"

namespace kavo::settings {
namespace {

using engine::CalendarTime;
using engine::ItemList;
using engine::ItemStatus;
using engine::MakeTargetItem;
using engine::TargetItem;
using engine::TargetItemRef;
using text::WideToAnsi;

// Seconds to add to UTC for local time, here 32400. Dates in the items are UTC, so the expected
// texts lie nine hours later.
constexpr std::int32_t kJst = 9 * 3600;

// CellText returns bytes of the ANSI code page; they are turned into UTF-8 here so that they
// compare equal to the plain literals in the expectations.
std::string Cell(const TargetItem& item, ItemColumn column) {
    return text::ToUtf8(CellText(item, column, kJst));
}

// The position in the table is the column number the model uses, so the order matters as much as
// the contents. The loop runs to kItemColumnCount, and a new column needs an entry in each of the
// three lists.
TEST(ItemColumnsTest, HeadersWidthKeysAndDefaults) {
    const auto& columns = ItemColumns();
    const std::vector<std::u16string_view> headers = {
        u"名前",         u"短縮名",     u"重要度", u"状態",     u"次回チェック",
        u"チェック方法", u"最終閲覧日", u"更新日", u"FileSize", u"MetaTag"};
    const std::vector<std::string> keys = {"C_NAME",  "C_SNAME", "C_LEVEL", "C_STATUS",
                                           "C_NTIME", "C_HOWTO", "C_LOPEN", "C_LMODIFIED",
                                           "C_FSIZE", "C_META"};
    const std::vector<int> widths = {200, 70, 50, 70, 110, 230, 110, 110, 50, 200};
    for (int i = 0; i < kItemColumnCount; ++i) {
        EXPECT_EQ(columns[i].header, headers[i]) << i;
        EXPECT_EQ(columns[i].widthKey, keys[i]) << i;
        EXPECT_EQ(columns[i].defaultWidth, widths[i]) << i;
    }
    EXPECT_EQ(columns[2].align, ColumnAlign::Centre);
    EXPECT_EQ(columns[5].align, ColumnAlign::Left);
    EXPECT_EQ(columns[8].align, ColumnAlign::Right);
}

// The fields are changed step by step on one item, so each expectation builds on the values set
// above it.
TEST(ItemColumnsTest, LevelStatusSizeAndDates) {
    TargetItem item;
    item.level = 2;
    item.status = ItemStatus::GettingInfo;
    EXPECT_EQ(Cell(item, ItemColumn::Level), "高");
    EXPECT_EQ(Cell(item, ItemColumn::Status), "情報取得中");
    // A level past the highest one gives an empty cell, not the text of some other level.
    item.level = 3;
    EXPECT_EQ(Cell(item, ItemColumn::Level), "");

    // A new item has no known size and no dates, which show as dashes.
    EXPECT_EQ(Cell(item, ItemColumn::FileSize), "----");
    EXPECT_EQ(Cell(item, ItemColumn::LastOpened), "----");
    EXPECT_EQ(Cell(item, ItemColumn::LastModified), "----");
    // Zero is a real size, an empty page, and must not look like an unknown one.
    item.checkState.size = 0;
    EXPECT_EQ(Cell(item, ItemColumn::FileSize), "0");
    item.checkState.size = 123456;
    EXPECT_EQ(Cell(item, ItemColumn::FileSize), "123456");

    // UTC shown in local time, across the end of a year.
    item.checkState.lastModified = CalendarTime{2026, 12, 31, 20, 5, 59};
    // 20:05 plus nine hours is 29:05, that is 05:05 on the next day, which here also changes month
    // and year. The 59 seconds are dropped, not rounded up.
    EXPECT_EQ(Cell(item, ItemColumn::LastModified), "2027/01/01 05:05");
    item.checkState.lastOpened = CalendarTime{2026, 3, 4, 0, 0, 0};
    EXPECT_EQ(Cell(item, ItemColumn::LastOpened), "2026/03/04 09:00");
}

// Several rules can fit one item, so their order decides. The first case has interval 0, five
// errors and a last check together, and still has to say ASAP because its status is Unchecked.
TEST(ItemColumnsTest, NextCheckRulesInOrder) {
    struct Case {
        const char* name;
        ItemStatus status;
        std::int32_t interval;
        std::int32_t errors;
        CalendarTime lastCheck;
        const char* text;
    };
    // 03:00 UTC is 12:00 local. An interval of 120 minutes therefore gives 14:00 and one of 90
    // minutes gives 13:30.
    const CalendarTime checked{2026, 12, 22, 3, 0, 0};
    const Case cases[] = {
        {"unchecked comes first, even with interval 0", ItemStatus::Unchecked, 0, 5, checked,
         "ASAP"},
        {"interval 0", ItemStatus::NotUpdated, 0, 0, checked, "----"},
        {"updated", ItemStatus::Updated, 120, 0, checked, "----"},
        {"error three times", ItemStatus::Error, 120, 3, checked, "xxxx"},
        {"timed out three times", ItemStatus::TimedOut, 120, 3, checked, "xxxx"},
        {"error twice is still due", ItemStatus::Error, 120, 2, checked, "2026/12/22 14:00"},
        {"never checked", ItemStatus::NotUpdated, 120, 0, {}, "ASAP"},
        {"last check plus interval, local", ItemStatus::Cancelled, 90, 0, checked,
         "2026/12/22 13:30"},
    };
    for (const Case& c : cases) {
        TargetItem item;
        item.status = c.status;
        item.interval = c.interval;
        item.errorCount = c.errors;
        item.lastCheck = c.lastCheck;
        EXPECT_EQ(Cell(item, ItemColumn::NextCheck), c.text) << c.name;
    }
}

// The cell starts with five fixed places, T S D M F, with a dash for each one that is off. The
// first four stand for the check methods and the last for the filter; the target URL follows after
// a space.
TEST(ItemColumnsTest, CheckMethodLettersAndTarget) {
    TargetItem item;
    item.targetUrl = "http://a.example/~user/";
    item.checkState.checkMethods = 0;
    EXPECT_EQ(Cell(item, ItemColumn::CheckMethod), "----- http://a.example/~user/");
    item.checkState.checkMethods = engine::kCheckModifiedSince | engine::kCheckDigest;
    // This flag alone, without a filter mode, is enough for the F.
    item.checkState.filterFlags = engine::kFilterGlobal;
    EXPECT_EQ(Cell(item, ItemColumn::CheckMethod), "T-D-F http://a.example/~user/");
    // 15 sets all four method bits, and with the filter flags back at 0 the last place is a dash
    // again.
    item.checkState.checkMethods = 15;
    item.checkState.filterFlags = 0;
    EXPECT_EQ(Cell(item, ItemColumn::CheckMethod), "TSDM- http://a.example/~user/");
}

TEST(ItemColumnsTest, LongTextsAreCutToTheCellBufferOnACharacterBoundary) {
    TargetItem item;
    // 258 ASCII bytes then a double-byte character: it does not fit in 259 bytes.
    item.name = std::string(258, 'a') + WideToAnsi(u"日本");
    // CellText is called directly because the limit counts code-page bytes; after Cell's
    // conversion to UTF-8 the lengths would differ.
    const std::string cell = CellText(item, ItemColumn::Name, 0);
    // 258 + 2 is 260, one byte too many, so the whole character goes rather than leaving its first
    // byte behind.
    EXPECT_EQ(cell, std::string(258, 'a'));
    item.checkState.metaText = std::string(1000, 'm');
    EXPECT_EQ(CellText(item, ItemColumn::MetaTag, 0).size(), kCellBufferBytes - 1);
    // A text that fits comes back byte for byte.
    item.name = WideToAnsi(u"短い名前");
    EXPECT_EQ(CellText(item, ItemColumn::Name, 0), item.name);
}

// Sorting: each row names a column, the items' values and the order they end in.
class ItemSortTest : public ::testing::Test {
  protected:
    // Reads the list's present order as names, which is how the sort cases see the result.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const TargetItemRef& item : items) {
            names.push_back(item->name);
        }
        return names;
    }
    // The returned reference and the list share one item, so a field set after Append, as in
    // Add("a")->level = 1, still reaches the sort.
    TargetItemRef Add(const std::string& name) {
        TargetItemRef item = MakeTargetItem();
        item->name = name;
        items.Append(item);
        return item;
    }
    ItemList items;
};

// Unknown is stored as -1, yet it has to sort above 70000 and not below 0 as its number would
// suggest.
TEST_F(ItemSortTest, FileSizeUnknownIsTheLargest) {
    Add("a")->checkState.size = 500;
    Add("b")->checkState.size = -1;
    Add("c")->checkState.size = 0;
    Add("d")->checkState.size = 70000;
    SortItems(items, ItemColumn::FileSize, true);
    EXPECT_EQ(Names(), (std::vector<std::string>{"c", "a", "d", "b"}));
    SortItems(items, ItemColumn::FileSize, false);
    EXPECT_EQ(Names(), (std::vector<std::string>{"b", "d", "a", "c"}));
}

// By byte value B is 0x42, a is 0x61 and the lead byte is 0x82. Compared as signed chars, 0x82
// would be negative and come first.
TEST_F(ItemSortTest, TextsCompareAsUnsignedBytesPrefixFirst) {
    Add(WideToAnsi(u"あ"));  // lead byte 0x82: after every ASCII byte
    Add("ab");
    Add("a");
    Add("B");
    SortItems(items, ItemColumn::Name, true);
    EXPECT_EQ(Names(), (std::vector<std::string>{"B", "a", "ab", WideToAnsi(u"あ")}));
}

// Items with equal levels keep the order they were added in: x1, x2, x3 stay in sequence after y1,
// y2. Equal keys are tried in the ascending direction alone.
TEST_F(ItemSortTest, AscendingSortIsStable) {
    for (const char* name : {"x1", "y1", "x2", "y2", "x3"}) {
        Add(name)->level = name[0] == 'x' ? 1 : 0;
    }
    SortItems(items, ItemColumn::Level, true);
    EXPECT_EQ(Names(), (std::vector<std::string>{"y1", "y2", "x1", "x2", "x3"}));
}

// For each column the three items have different keys, so the descending order must be the exact
// reverse and does not depend on how ties are treated.
TEST_F(ItemSortTest, KeysOfTheOtherColumns) {
    struct Case {
        ItemColumn column;
        std::vector<std::string> ascending;
    };
    TargetItemRef p = Add("p");
    TargetItemRef q = Add("q");
    TargetItemRef r = Add("r");
    p->shortName = "2";
    q->shortName = "1";
    r->shortName = "3";
    p->status = ItemStatus::GettingInfo;
    q->status = ItemStatus::Updated;
    r->status = ItemStatus::Error;
    // All three items have the same check methods, which leaves the URL to decide the order of the
    // CheckMethod column.
    p->targetUrl = "http://b/";
    q->targetUrl = "http://c/";
    r->targetUrl = "http://a/";
    p->checkState.metaText = "z";
    q->checkState.metaText = "";
    r->checkState.metaText = "m";
    // Dates: never set is the earliest.
    p->checkState.lastOpened = CalendarTime{2026, 1, 1, 0, 0, 0};
    r->checkState.lastOpened = CalendarTime{2025, 12, 31, 23, 59, 59};
    q->checkState.lastModified = CalendarTime{2026, 5, 1, 0, 0, 0};
    r->checkState.lastModified = CalendarTime{2026, 4, 1, 0, 0, 0};
    // Next check: last check plus interval; never checked counts from the earliest instant.
    p->lastCheck = CalendarTime{2026, 12, 22, 10, 0, 0};
    p->interval = 60;  // 11:00
    q->lastCheck = CalendarTime{2026, 12, 22, 9, 0, 0};
    q->interval = 180;  // 12:00
    // 10000 minutes is nearly seven days, but counted from the earliest instant it still comes
    // long before the other two.
    r->interval = 10000;
    const Case cases[] = {
        {ItemColumn::ShortName, {"q", "p", "r"}},   {ItemColumn::Status, {"q", "r", "p"}},
        {ItemColumn::CheckMethod, {"r", "p", "q"}}, {ItemColumn::MetaTag, {"q", "r", "p"}},
        {ItemColumn::LastOpened, {"q", "r", "p"}},  {ItemColumn::LastModified, {"p", "r", "q"}},
        {ItemColumn::NextCheck, {"r", "p", "q"}},
    };
    for (const Case& c : cases) {
        SortItems(items, c.column, true);
        EXPECT_EQ(Names(), c.ascending) << static_cast<int>(c.column);
        SortItems(items, c.column, false);
        EXPECT_EQ(Names(), (std::vector<std::string>(c.ascending.rbegin(), c.ascending.rend())))
            << static_cast<int>(c.column);
    }
}

// Follows one item through the model while the list changes underneath it, to keep apart what is
// read live and what is held.
TEST(ItemListModelTest, CellsComeFromTheListWhenAskedRowCountOnlyWhenTold) {
    ItemList items;
    TargetItemRef item = MakeTargetItem();
    item->name = WideToAnsi(u"日記");
    items.Append(item);
    ItemListModel model(items, [] { return kJst; });
    // The list already has one item, but the model does not count it by itself.
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.columnCount(), kItemColumnCount);
    model.SetRowCount(1);
    EXPECT_EQ(model.data(model.index(0, 0)).toString(), QString::fromUtf16(u"日記"));
    EXPECT_EQ(model.data(model.index(0, 3)).toString(), QString::fromUtf16(u"未チェック"));

    // No copy: a change of the item shows at the next question.
    item->status = ItemStatus::Updated;
    EXPECT_EQ(model.data(model.index(0, 3)).toString(), QString::fromUtf16(u"更新"));

    // A row past the end of the list (before the count is set again) is empty.
    items.Clear();
    // The view may still ask for row 0 now, so data has to check the row against the list and not
    // just against its own count.
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.data(model.index(0, 0)).toString(), QString());

    EXPECT_EQ(model.headerData(4, Qt::Horizontal).toString(), QString::fromUtf16(u"次回チェック"));
    EXPECT_EQ(model.data(model.index(0, 8), Qt::TextAlignmentRole).value<Qt::Alignment>(),
              Qt::AlignRight | Qt::AlignVCenter);
    // Qt::AlignCenter is a plain enum value and is wrapped so that both sides of the comparison
    // have the flags type.
    EXPECT_EQ(model.headerData(3, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>(),
              Qt::Alignment(Qt::AlignCenter));
}

// The tip is the sentence for the kind of reason, followed by the detail in brackets. It belongs
// to the status column; the name cell of the same item has none.
TEST(ItemListModelTest, TheStatusCellsToolTipSaysWhyTheLastCheckEndedSo) {
    ItemList items;
    items.Append(MakeTargetItem());
    items.Append(MakeTargetItem());
    items[0]->reason = {engine::ReasonKind::Tls, "certificate has expired"};
    ItemListModel model(items, [] { return kJst; });
    model.SetRowCount(2);
    const int status = static_cast<int>(ItemColumn::Status);
    EXPECT_EQ(model.data(model.index(0, status), Qt::ToolTipRole).toString(),
              QString::fromUtf16(u"httpsの接続に失敗しました (certificate has expired)"));
    EXPECT_FALSE(model.data(model.index(0, 0), Qt::ToolTipRole).isValid());
    // The second item has no reason, and an invalid variant tells Qt that there is no tip to show.
    EXPECT_FALSE(model.data(model.index(1, status), Qt::ToolTipRole).isValid());
}

}  // namespace
}  // namespace kavo::settings
