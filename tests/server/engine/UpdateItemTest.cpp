/*
 * Checks a single update item in three ways: as a plain store of properties, as a script object
 * reached through IDispatch, and as a snapshot filled from a TargetItem record. The snapshot test
 * also pins down how the record's ANSI text and calendar times turn into UTF-16 strings and day
 * numbers.
 */
#include <gtest/gtest.h>

#include "platform/text/AnsiText.h"
#include "server/engine/UpdateItem.h"

namespace kavo::engine {
namespace {

using com::Bstr;
using com::ComPtr;
using com::Date;
using com::S_OK;

TEST(UpdateItem, NewObjectAndPropertyBag) {
    com::ModuleCount module;
    {
        ComPtr<UpdateItem> item = com::MakeComObject<UpdateItem>(&module);
        EXPECT_EQ(module.Count(), 1);
        // These starting values differ from the expected defaults, so a getter that succeeds
        // without writing its output is caught.
        Bstr name = u"x";
        std::int32_t level = 0;
        std::int32_t status = -1;
        Date date{5};
        EXPECT_EQ(item->get_Name(&name), S_OK);
        EXPECT_TRUE(name.IsNull());
        EXPECT_EQ(item->get_Level(&level), S_OK);
        EXPECT_EQ(level, 1);
        EXPECT_EQ(item->get_Status(&status), S_OK);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(item->get_LastChecked(&date), S_OK);
        EXPECT_EQ(date.days, 0);

        // Null and empty stay apart.
        EXPECT_EQ(item->put_Name(Bstr(u"")), S_OK);
        EXPECT_EQ(item->get_Name(&name), S_OK);
        EXPECT_FALSE(name.IsNull());
        EXPECT_EQ(item->put_OpenUrl(Bstr::Null()), S_OK);
        EXPECT_EQ(item->get_OpenUrl(&name), S_OK);
        EXPECT_TRUE(name.IsNull());
        EXPECT_EQ(item->put_LastModified(Date{-1.25}), S_OK);
        EXPECT_EQ(item->get_LastModified(&date), S_OK);
        EXPECT_EQ(date.days, -1.25);
        EXPECT_EQ(item->get_Level(nullptr), com::E_POINTER);
    }
    EXPECT_EQ(module.Count(), 0);
}

TEST(UpdateItem, ScriptsReachThePropertiesByName) {
    ComPtr<UpdateItem> item = com::MakeComObject<UpdateItem>();
    ComPtr<com::IDispatch> dispatch = item.As<com::IDispatch>();
    ASSERT_TRUE(dispatch);
    com::DISPID id = 0;
    // The lower-case spelling must still find LastOpened, because script names are matched without
    // regard to case.
    ASSERT_EQ(com::GetDispId(dispatch.Get(), u"lastopened", &id), S_OK);
    EXPECT_EQ(id, dispid::UpdateItem::LastOpened);
    // Name is written by name and read back by id, and Level the other way round, so both routes
    // must reach the same stored value.
    ASSERT_EQ(com::PutProperty(dispatch.Get(), u"Name", com::Variant(u"名前")), S_OK);
    ASSERT_EQ(com::PutProperty(dispatch.Get(), dispid::UpdateItem::Level, std::int32_t{2}), S_OK);
    com::Variant v;
    ASSERT_EQ(com::GetProperty(dispatch.Get(), dispid::UpdateItem::Name, &v), S_OK);
    EXPECT_EQ(v.BstrValue().Value(), u"名前");
    ASSERT_EQ(com::GetProperty(dispatch.Get(), u"Level", &v), S_OK);
    EXPECT_EQ(v.IntValue(), 2);
    EXPECT_EQ(com::GetProperty(dispatch.Get(), 8, &v), com::DISP_E_MEMBERNOTFOUND);
    EXPECT_TRUE(item.As<IUpdateItem>());
    EXPECT_FALSE(item.As<com::IClassFactory>());
}

TEST(UpdateItem, SnapshotOfARecord) {
    TargetItem t;
    // The second byte of ソ in code page 932 is 0x5C, the same as a backslash. The tilde and the
    // real backslash after it must also come back as themselves, not as the overline and yen sign
    // of strict Shift_JIS tables.
    t.name = text::WideToAnsi(u"表示ソ~\\");
    t.targetUrl = "http://example.jp/~user/";
    t.level = 2;
    t.status = ItemStatus::Updated;
    t.checkState.lastOpened = {2000, 1, 1, 6, 0, 0};
    t.checkState.lastModified = {1900, 1, 1, 0, 0, 0};

    ComPtr<IUpdateItem> item = MakeUpdateItemSnapshot(t);
    Bstr s;
    ASSERT_EQ(item->get_Name(&s), S_OK);
    EXPECT_EQ(s.Value(), u"表示ソ~\\");
    ASSERT_EQ(item->get_OpenUrl(&s), S_OK);
    EXPECT_EQ(s.Value(), u"http://example.jp/~user/");  // no open URL: the target URL
    std::int32_t n = 0;
    ASSERT_EQ(item->get_Level(&n), S_OK);
    EXPECT_EQ(n, 2);
    ASSERT_EQ(item->get_Status(&n), S_OK);
    EXPECT_EQ(n, 0);
    Date d;
    ASSERT_EQ(item->get_LastOpened(&d), S_OK);
    // Automation dates count days from 30 December 1899, with the time as a fraction: 1 January
    // 2000 is day 36526 and 06:00 adds 0.25. By the same count 1 January 1900 is day 2.
    EXPECT_DOUBLE_EQ(d.days, 36526.25);  // no time-zone change
    ASSERT_EQ(item->get_LastModified(&d), S_OK);
    EXPECT_DOUBLE_EQ(d.days, 2.0);
    ASSERT_EQ(item->get_LastChecked(&d), S_OK);
    EXPECT_EQ(d.days, 0);  // never checked

    // Once the record has an open URL, a new snapshot takes it in place of the target URL.
    t.openUrl = "http://example.jp/open";
    item = MakeUpdateItemSnapshot(t);
    ASSERT_EQ(item->get_OpenUrl(&s), S_OK);
    EXPECT_EQ(s.Value(), u"http://example.jp/open");
}

}  // namespace
}  // namespace kavo::engine
