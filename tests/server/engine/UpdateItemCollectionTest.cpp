/*
 * Exercises a collection of update items through its interface: index checks, sort orders,
 * reference counts, snapshots of an item list, and text rows for a range. Collection builds real
 * items from short records and Order reads their names back as one string, so an expected order
 * can be written as "dbeca". CountingItem replaces the real items where reference counts or
 * unstable answers matter. The snapshot and row tests fill an ItemList instead and get their
 * collection from MakeSnapshotCollection.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "server/engine/UpdateItem.h"
#include "server/engine/UpdateItemCollection.h"

namespace kavo::engine {
namespace {

using com::ComPtr;
using com::Date;
using com::E_INVALIDARG;
using com::S_OK;

// An item from another implementation that counts its references and can change its answers.
class CountingItem final : public com::ComObject<IUpdateItem> {
  public:
    // The counter belongs to the test and must outlive the object, because the destructor lowers
    // it again.
    explicit CountingItem(int* live) : live_(live) { ++*live_; }
    com::ULONG AddRef() override {
        ++addRefs;
        return ComObject::AddRef();
    }
    // The tally goes up before the base call, since the last release destroys the object and its
    // members.
    com::ULONG Release() override {
        ++releases;
        return ComObject::Release();
    }
    com::HRESULT GetTypeInfoCount(std::uint32_t*) override { return com::E_NOTIMPL; }
    com::HRESULT GetTypeInfo(std::uint32_t, com::LCID, com::IUnknown**) override {
        return com::E_NOTIMPL;
    }
    com::HRESULT GetIDsOfNames(const std::u16string*, std::uint32_t, com::LCID,
                               com::DISPID*) override {
        return com::E_NOTIMPL;
    }
    com::HRESULT Invoke(com::DISPID, com::LCID, std::uint16_t, const com::DispParams&,
                        com::Variant*, com::ExcepInfo*, std::uint32_t*) override {
        return com::E_NOTIMPL;
    }
    com::HRESULT get_Name(com::Bstr*) override { return S_OK; }
    com::HRESULT put_Name(const com::Bstr&) override { return S_OK; }
    com::HRESULT get_OpenUrl(com::Bstr*) override { return S_OK; }
    com::HRESULT put_OpenUrl(const com::Bstr&) override { return S_OK; }
    // A fickle status: a comparison sort that read it on every comparison would see no order.
    com::HRESULT get_Status(std::int32_t* out) override {
        *out = fickle ? (statusReads++ % 2) : 2;
        // A fickle item answers 0, 1, 0, 1 on successive reads. Any other item keeps answering 2
        // and leaves statusReads, and so its opened date, at 0.
        return S_OK;
    }
    com::HRESULT put_Status(std::int32_t) override { return S_OK; }
    com::HRESULT get_LastOpened(Date* out) override {
        *out = Date{static_cast<double>(statusReads)};
        return S_OK;
    }
    com::HRESULT put_LastOpened(Date) override { return S_OK; }
    // Fails without writing the output. Sort is still expected to return S_OK when it orders by
    // this date or by the modified date below.
    com::HRESULT get_LastChecked(Date*) override { return com::E_FAIL; }
    com::HRESULT put_LastChecked(Date) override { return S_OK; }
    com::HRESULT get_LastModified(Date*) override { return com::E_FAIL; }
    com::HRESULT put_LastModified(Date) override { return S_OK; }
    com::HRESULT get_Level(std::int32_t* out) override {
        *out = 0;
        return S_OK;
    }
    com::HRESULT put_Level(std::int32_t) override { return S_OK; }

    int addRefs = 0;
    int releases = 0;
    int statusReads = 0;
    bool fickle = false;

  private:
    ~CountingItem() override { --*live_; }
    int* live_;
};

// In brace order, {'a', 2, 2, 30, 1, 5} is item a with status 2, level 2, opened on day 30,
// modified on day 1 and checked on day 5.
struct Fields {
    char name;
    std::int32_t status;
    std::int32_t level;
    double opened, modified, checked;
};

ComPtr<IUpdateItemCollection> Collection(const std::vector<Fields>& fields) {
    // The temporary pointer lives until the end of this statement, so c takes its own reference
    // before the first one is dropped.
    ComPtr<IUpdateItemCollection> c(com::MakeComObject<UpdateItemCollection>().Get());
    for (const Fields& s : fields) {
        ComPtr<UpdateItem> item = com::MakeComObject<UpdateItem>();
        EXPECT_EQ(item->put_Name(com::Bstr(std::u16string(1, s.name))), S_OK);
        EXPECT_EQ(item->put_Status(s.status), S_OK);
        EXPECT_EQ(item->put_Level(s.level), S_OK);
        EXPECT_EQ(item->put_LastOpened(Date{s.opened}), S_OK);
        EXPECT_EQ(item->put_LastModified(Date{s.modified}), S_OK);
        EXPECT_EQ(item->put_LastChecked(Date{s.checked}), S_OK);
        EXPECT_EQ(c->Add(item.Get()), S_OK);
    }
    return c;
}

std::string Order(IUpdateItemCollection* c) {
    std::int32_t count = 0;
    EXPECT_EQ(c->get_Count(&count), S_OK);
    std::string out;
    for (std::int32_t i = 0; i < count; ++i) {
        ComPtr<IUpdateItem> item;
        EXPECT_EQ(c->get_Item(i, &item), S_OK);
        com::Bstr name;
        EXPECT_EQ(item->get_Name(&name), S_OK);
        out += static_cast<char>(name.Value()[0]);
    }
    return out;
}

TEST(UpdateItemCollection, ItemChecksItsIndex) {
    ComPtr<IUpdateItemCollection> empty = Collection({});
    ComPtr<IUpdateItem> item;
    EXPECT_EQ(empty->get_Item(0, &item), E_INVALIDARG);
    ComPtr<IUpdateItemCollection> two = Collection({{'a', 1, 1, 0, 0, 0}, {'b', 1, 1, 0, 0, 0}});
    EXPECT_EQ(two->get_Item(-1, &item), E_INVALIDARG);
    EXPECT_EQ(two->get_Item(2, &item), E_INVALIDARG);
    // The three refused calls share this pointer, so none of them may have stored anything in it.
    EXPECT_FALSE(item);
    EXPECT_EQ(two->get_Item(1, &item), S_OK);
    EXPECT_TRUE(item);
    EXPECT_EQ(two->Add(nullptr), E_INVALIDARG);
    EXPECT_EQ(Order(two.Get()), "ab");
}

TEST(UpdateItemCollection, SortOrders) {
    // Status 0 is Updated. Dates: opened, modified, checked.
    const std::vector<Fields> items = {
        {'a', 2, 2, 30, 1, 5}, {'b', 0, 1, 10, 3, 4}, {'c', 5, 0, 20, 2, 0},
        {'d', 0, 2, 40, 4, 3}, {'e', 1, 1, 0, 5, 6},
    };
    // The howto values go in pairs: 1 and 2 opened, 3 and 4 modified, 5 and 6 checked, with the
    // odd value ascending and the even one descending.
    struct Case {
        const char* name;
        std::int32_t howto;
        std::string order;
    };
    // For howto 1 to 6 the updated items lead, higher level first, whatever their dates: d (level
    // 2) precedes b (level 1) although b was opened earlier. The rest follow by date: opened
    // ascending takes e at 0, c at 20 and a at 30, which gives "dbeca". An unknown howto succeeds
    // and keeps the insertion order.
    const Case cases[] = {
        {"opened ascending", 1, "dbeca"},   {"opened descending", 2, "dbace"},
        {"modified ascending", 3, "dbace"}, {"modified descending", 4, "dbeca"},
        {"checked ascending", 5, "dbcae"},  {"checked descending", 6, "dbeac"},
        {"unknown 7", 7, "abcde"},          {"unknown -1", -1, "abcde"},
    };
    for (const Case& c : cases) {
        // Sort reorders the collection in place, so each case starts from a new one; otherwise an
        // unknown howto would show the order left by the case before.
        ComPtr<IUpdateItemCollection> collection = Collection(items);
        EXPECT_EQ(collection->Sort(c.howto), S_OK);
        EXPECT_EQ(Order(collection.Get()), c.order) << c.name;
    }
    // howto 0: updated first, higher level first; the rest in no particular order.
    ComPtr<IUpdateItemCollection> collection = Collection(items);
    EXPECT_EQ(collection->Sort(0), S_OK);
    const std::string order = Order(collection.Get());
    EXPECT_EQ(order.substr(0, 2), "db");
    EXPECT_EQ(std::string(order.substr(2)).find_first_of("db"), std::string::npos);
}

// Status and level are equal, so the opened dates 3, 2, 1 alone give "bca". The other two dates
// run the opposite way and would give "acb".
TEST(UpdateItemCollection, SortByOneDateIgnoresTheOthers) {
    ComPtr<IUpdateItemCollection> c =
        Collection({{'a', 2, 1, 1, 9, 9}, {'b', 2, 1, 3, 1, 1}, {'c', 2, 1, 2, 5, 5}});
    EXPECT_EQ(c->Sort(2), S_OK);
    EXPECT_EQ(Order(c.Get()), "bca");
    // Never-set dates are 0, the oldest; a date that is not a number sorts as older still.
    c = Collection({{'a', 2, 1, 0, 0, 0}, {'b', 2, 1, std::nan(""), 0, 0}, {'c', 2, 1, -5, 0, 0}});
    // The order is NaN, -5, 0. NaN compares false with every number, so a plain less-than would
    // give the sort no consistent order.
    EXPECT_EQ(c->Sort(1), S_OK);
    EXPECT_EQ(Order(c.Get()), "bca");
}

TEST(UpdateItemCollection, ReferencesBalance) {
    int live = 0;
    com::ModuleCount module;
    {
        ComPtr<UpdateItemCollection> c = com::MakeComObject<UpdateItemCollection>(&module);
        std::vector<ComPtr<CountingItem>> fakes;
        for (int i = 0; i < 40; ++i) {
            fakes.push_back(com::MakeComObject<CountingItem>(&live));
            fakes.back()->fickle = i % 3 == 0;
            ASSERT_EQ(c->Add(fakes.back().Get()), S_OK);
        }
        for (int howto = -1; howto <= 7; ++howto) {
            ASSERT_EQ(c->Sort(howto), S_OK);
        }
        // Item hands out the element itself, with one new reference.
        IUpdateItem* raw = nullptr;
        // A raw pointer does not release itself. The Release below has to come before the tallies
        // are compared, or one item would show 2 instead of 1.
        ASSERT_EQ(c->get_Item(0, &raw), S_OK);
        bool found = false;
        for (auto& f : fakes) {
            found = found || static_cast<IUpdateItem*>(f.Get()) == raw;
        }
        EXPECT_TRUE(found);
        raw->Release();
        // Beyond the test's own (initial) reference, each fake holds the collection's.
        for (auto& f : fakes) {
            EXPECT_EQ(f->addRefs - f->releases, 1);
        }
        // Only the collection was created with this module, so the 40 fakes do not appear in its
        // count.
        EXPECT_EQ(module.Count(), 1);
        c.Reset();
        EXPECT_EQ(module.Count(), 0);
        for (auto& f : fakes) {
            EXPECT_EQ(f->addRefs - f->releases, 0);
        }
        // The vector still holds the initial references, so the end of the collection destroys
        // none of the fakes; they go when the block ends.
        EXPECT_EQ(live, 40);
    }
    EXPECT_EQ(live, 0);
}

TEST(UpdateItemCollection, SnapshotOfTheList) {
    ItemList list;
    for (auto [name, status] :
         {std::pair{"a", ItemStatus::NotUpdated}, std::pair{"b", ItemStatus::Updated},
          std::pair{"c", ItemStatus::Error}, std::pair{"d", ItemStatus::Updated}}) {
        TargetItemRef t = MakeTargetItem();
        t->name = name;
        t->targetUrl = "http://x/";
        t->status = status;
        list.Append(t);
    }
    com::ModuleCount module;
    {
        ComPtr<IUpdateItemCollection> all = MakeSnapshotCollection(list, false, &module);
        ComPtr<IUpdateItemCollection> updated = MakeSnapshotCollection(list, true, &module);
        EXPECT_EQ(Order(all.Get()), "abcd");
        EXPECT_EQ(Order(updated.Get()), "bd");
        // Two collections, four items in the first and two in the second make 8. Each collection
        // has item objects of its own, so b and d count twice.
        EXPECT_EQ(module.Count(), 2 + 4 + 2);
    }
    EXPECT_EQ(module.Count(), 0);
}

TEST(UpdateItemCollection, RowsOfARange) {
    ItemList list;
    for (int i = 0; i < 3; ++i) {
        TargetItemRef t = MakeTargetItem();
        // The second byte, 0x5C, is also the ASCII backslash, so the name comes out right only if
        // both bytes are converted together.
        t->name = std::string(1, static_cast<char>('a' + i)) + "\x95\x5c";  // ends in a CP932 pair
        t->targetUrl = "http://x/" + std::to_string(i);
        t->openUrl = i == 1 ? "http://open/" : "";
        t->status = static_cast<ItemStatus>(i);
        t->level = 2 - i;
        list.Append(t);
    }
    ComPtr<IUpdateItemCollection> all = MakeSnapshotCollection(list, false);
    // A row holds status, level, name and URL, split by tabs and ended by a newline. Item 1 shows
    // its open URL; the others have none and show the target URL.
    const std::u16string row[] = {u"0\t2\ta表\thttp://x/0\n", u"1\t1\tb表\thttp://open/\n",
                                  u"2\t0\tc表\thttp://x/2\n"};
    // The range is cut to the items present: first 2 with count INT32_MAX gives only the last row,
    // although their sum would overflow a 32-bit int. Starting at 3, just past the last item, is
    // valid and gives an empty text.
    const struct {
        const char* name;
        std::int32_t first, count;
        std::u16string rows;
    } cases[] = {
        {"all", 0, 3, row[0] + row[1] + row[2]},
        {"more than there are", 0, 1000, row[0] + row[1] + row[2]},
        {"from the middle", 1, 1, row[1]},
        {"past the end", 3, 5, u""},
        {"none", 0, 0, u""},
        {"count near the largest int", 2, INT32_MAX, row[2]},
    };
    for (const auto& c : cases) {
        com::Bstr rows;
        EXPECT_EQ(all->get_Rows(c.first, c.count, &rows), S_OK) << c.name;
        EXPECT_EQ(rows.Value(), c.rows) << c.name;
    }
    com::Bstr rows;
    EXPECT_EQ(all->get_Rows(-1, 1, &rows), E_INVALIDARG);
    EXPECT_EQ(all->get_Rows(0, -1, &rows), E_INVALIDARG);
}

}  // namespace
}  // namespace kavo::engine
