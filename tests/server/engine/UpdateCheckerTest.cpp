/*
 * Exercises UpdateChecker through its COM interface against a real user folder, a scripted HTTP
 * server and a fixed clock. The fixture owns the collaborators (items, settings, history, URL
 * cache) and Make() builds a checker over them, so a test can see the checker's effects in the
 * fixture's own members. Files, profile keys and the window pointer must be in place before
 * Make(), because construction reads them. Checks advance when a test calls Tick() by hand: one
 * tick starts requests, and a later one collects the answers and fires the events that
 * RecordingSink stores.
 */
#include "server/engine/UpdateChecker.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <functional>
#include <string>
#include <vector>

#include "common/UserFolder.h"
#include "harness/TestEnvironment.h"
#include "harness/Wait.h"
#include "harness/http/ScriptedHttpServer.h"
#include "platform/com/EnumString.h"
#include "platform/com/PlainDispatch.h"
#include "platform/inet/UrlCache.h"
#include "platform/profile/Profile.h"
#include "platform/text/AnsiText.h"
#include "platform/ui/MessageBoxRecorder.h"
#include "server/engine/OskelSettings.h"
#include "server/engine/SearchHistory.h"
#include "server/engine/TargetDataFile.h"

namespace kavo::engine {
namespace {

namespace fs = std::filesystem;
using com::Bstr;
using com::ComPtr;
using com::Variant;
using kavo::test::WaitUntil;
using test::MakeTempDir;
using test::ServerScript;
using test::WriteFile;

// A data file with an empty root element. As root.xml it is also what a save builds on, which is
// why removing that file makes a save fail.
const char kTemplate[] = "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<oskel/>\n";
const char kOneItem[] =
    "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<oskel><targetdatas><item><name>n</name>"
    "<target>http://t.example/</target></item></targetdatas></oskel>";
// The time the checker's clock reports, so a check time set during a test can be compared for
// equality.
const CalendarTime kNoon{2026, 12, 22, 12, 0, 0};

// An event sink as a toolbar has one: an IDispatch that records every call it gets and may
// call back into the checker from inside it.
class RecordingSink final : public com::PlainDispatch<_IUpdateCheckerEvents> {
  public:
    // One received event, copied so that it outlives the call that delivered it.
    struct Call {
        com::DISPID dispid;
        std::vector<Variant> args;  // in call order
    };
    std::vector<Call> calls;
    std::function<void(const Call&)> onCall;

    com::HRESULT Invoke(com::DISPID dispid, com::LCID lcid, std::uint16_t flags,
                        const com::DispParams& params, Variant*, com::ExcepInfo*,
                        std::uint32_t*) override {
        EXPECT_EQ(lcid, com::LOCALE_USER_DEFAULT);
        EXPECT_EQ(flags, com::DISPATCH_METHOD);
        // COM passes arguments last first, so they are copied in reverse: SendKavoEvent(3, 2)
        // arrives as {2, 3} and is stored as {3, 2}.
        Call call{dispid, {params.args.rbegin(), params.args.rend()}};
        // Recorded before the callback runs, so an event raised from inside onCall lands after the
        // outer one. The callback gets the local copy, because a nested push_back may reallocate
        // the vector and leave a reference into it dangling.
        calls.push_back(call);
        if (onCall) {
            onCall(call);
        }
        return com::S_OK;
    }
    // Release returns the count left after it, so the pair reads the current reference count
    // without changing it.
    com::ULONG Refs() {
        AddRef();
        return Release();
    }

  private:
    // Private, so the sink can't live on the stack or be deleted directly; it ends with its last
    // Release.
    ~RecordingSink() override = default;
};

// Stands in for the settings window and records what the checker asks of it. Showing the window
// marks it open, but opening a sheet leaves sheetOpen alone, so a test sets that flag itself and
// can otherwise add several items in a row.
class FakeSettingsWindow final : public SettingsWindowSeam {
  public:
    void ShowSettingsWindow() override {
        ++shown;
        windowOpen = true;
    }
    void OpenNewItemSheet(const std::optional<NewItemFields>& fields) override {
        sheets.push_back(fields);
    }
    bool IsSettingsWindowShown() const override { return windowOpen; }
    bool IsPropertySheetShown() const override { return sheetOpen; }

    int shown = 0;
    bool windowOpen = false;
    bool sheetOpen = false;
    // One entry for each sheet request; an empty optional is a request for a blank sheet, not a
    // missing call.
    std::vector<std::optional<NewItemFields>> sheets;
};

// Members are built in declaration order and depend on earlier ones: folder needs program,
// dataFile needs boxes and program, settings needs folder, items and dataFile. A checker is a
// local of the test body, so it is gone before the members its callbacks read through this.
class UpdateCheckerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The Default folder has to be complete before Prepare(), which fills the user folder from
        // it. The files are first created empty, then data.xml and AllowUrl.txt get the content
        // the tests count on.
        fs::create_directories(program / "Default");
        for (std::string_view name : common::kDefaultFiles) {
            WriteFile(program / "Default" / name, "");
        }
        WriteFile(program / "Default" / "data.xml", kTemplate);
        WriteFile(program / "Default" / "AllowUrl.txt", "http://allowed.example/*\n");
        WriteFile(program / "root.xml", kTemplate);
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with a
        // half-made folder or a server that does not listen.
        ASSERT_TRUE(folder.Prepare());
        ASSERT_TRUE(server.Listen());
    }

    // Builds a checker over the fixture's members. The clock and the connected state are read
    // through this at each call, so a test may change now or online later. The window pointer is
    // copied here, so a test has to set it before calling Make().
    ComPtr<UpdateChecker> Make() {
        UpdateCheckerContext context{
            items, settings, dataFile, history, urlCache, folder.Folder() / "AllowUrl.txt", tmp};
        context.engine.tickInterval = std::chrono::hours(1);  // the tests tick by hand
        context.engine.clock = [this] { return now; };
        context.engine.connected = [this] { return online; };
        context.engine.addressCache = &addresses;
        context.settingsWindow = window;
        return com::MakeComObject<UpdateChecker>(std::move(context));
    }

    // Attaches the sink and returns the cookie that Unadvise needs. The connection holds its own
    // reference to the sink. The checks are EXPECT because gtest's ASSERT macros can't be used in
    // a function that returns a value.
    std::uint32_t Connect(UpdateChecker& checker, RecordingSink& sink) {
        ComPtr<com::IConnectionPoint> point;
        EXPECT_EQ(checker.FindConnectionPoint(_IUpdateCheckerEvents::iid, &point), com::S_OK);
        std::uint32_t cookie = 0;
        EXPECT_EQ(point->Advise(&sink, &cookie), com::S_OK);
        return cookie;
    }

    // Appends an item to the list and returns a reference to that same item, so a test can adjust
    // it afterwards and see what the checker does to it. Appending marks the list dirty; a test
    // that watches the dirty flag has to clear it first.
    TargetItemRef AddItem(const std::string& name, ItemStatus status, std::int32_t level,
                          const std::string& target = "http://t.example/") {
        TargetItemRef item = MakeTargetItem();
        item->name = name;
        item->targetUrl = target;
        item->status = status;
        item->level = level;
        items.Append(item);
        return item;
    }

    fs::path program = MakeTempDir("program");
    common::UserFolder folder{common::UserFolderContext{program, "taro", MakeTempDir("exe")}};
    fs::path tmp = MakeTempDir("Tmp");
    ItemList items;
    ui::MessageBoxRecorder boxes;
    TargetDataFile dataFile{boxes, program / "root.xml", 9 * 3600};
    OskelSettings settings{{folder, items, dataFile, [] { return std::nullopt; }}};
    SearchHistory history{[this] { return folder.GeneralSettingsFile(); }};
    inet::UrlCache urlCache{MakeTempDir("cache")};
    AddressCache addresses;
    test::ScriptedHttpServer server;
    CalendarTime now = kNoon;
    bool online = true;
    // Null means no settings window is attached.
    SettingsWindowSeam* window = nullptr;
};

// Each stored value differs from what an empty folder would give, so a part that was not loaded
// shows up. The one allow list entry comes from the Default folder by way of Prepare().
TEST_F(UpdateCheckerTest, ConstructionLoadsEverythingAndHandsTheSettingsToTheEngine) {
    WriteFile(folder.DataFile(), kOneItem);
    const fs::path ini = folder.GeneralSettingsFile();
    ASSERT_TRUE(profile::WriteString(ini, "Oskel", "TimeOut", "45"));
    // With this at 0 the engine's default proxy is the server and port named by the next two keys.
    ASSERT_TRUE(profile::WriteString(ini, "Oskel", "UseIEProxy", "0"));
    ASSERT_TRUE(profile::WriteString(ini, "Oskel", "ProxyServer", "proxy.example"));
    ASSERT_TRUE(profile::WriteString(ini, "Oskel", "ProxyServerPort", "3128"));
    ASSERT_TRUE(profile::WriteString(ini, "History", "Key0", "oldest"));

    ComPtr<UpdateChecker> checker = Make();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]->targetUrl, "http://t.example/");
    EXPECT_EQ(checker->engine().TimeOut(), 45);
    EXPECT_EQ(checker->engine().defaultProxy().server, "proxy.example");
    EXPECT_EQ(checker->engine().defaultProxy().port, 3128);
    EXPECT_EQ(settings.Engine(), &checker->engine());
    EXPECT_EQ(checker->allowList().size(), 1u);
    EXPECT_EQ(history.Words(), (std::vector<std::u16string>{u"oldest"}));
    EXPECT_FALSE(checker->engine().IsChecking());

    // Dropping the last reference destroys the checker and its engine. The settings object
    // outlives both, so its engine pointer must be null afterwards or it would dangle.
    checker = nullptr;
    EXPECT_EQ(settings.Engine(), nullptr);
}

// Scripts find a member by name while compiled clients carry its number, so neither may change for
// an existing member. Properties are listed without their get_ prefix.
TEST_F(UpdateCheckerTest, MembersAnswerByTheirDispatchIdentifiers) {
    ComPtr<UpdateChecker> checker = Make();
    const std::vector<std::pair<std::u16string, com::DISPID>> names = {
        {u"ShowSettingDlg", 1},    {u"IsAllChecking", 2},    {u"SendKavoEvent", 3},
        {u"IsDenyURL", 4},         {u"IsDenyTitle", 5},      {u"AddDenyURL", 6},
        {u"ReloadDenyList", 7},    {u"StartAllCheck", 8},    {u"StartCheck", 9},
        {u"StopCheck", 10},        {u"IsChecking", 11},      {u"UpdateItemCount", 12},
        {u"NavigateComplete", 13}, {u"AddDenyTitle", 14},    {u"StatusFilePath", 15},
        {u"IsShowSettingWnd", 16}, {u"AddNewItem", 17},      {u"IsShowPropertySheet", 18},
        {u"UpdateItems", 19},      {u"Items", 20},           {u"ItemOpenUrl", 21},
        {u"GetTmpFileName", 22},   {u"DisplayStatus", 23},   {u"IsAllowUrl", 24},
        {u"AddAllowUrl", 25},      {u"ReloadAllowList", 26}, {u"InsertSearchHistory", 27},
        {u"SearchHistory", 28},
    };
    for (const auto& [name, id] : names) {
        com::DISPID got = 0;
        EXPECT_EQ(com::GetDispId(checker.Get(), name, &got), com::S_OK) << com::Utf16ToUtf8(name);
        EXPECT_EQ(got, id) << com::Utf16ToUtf8(name);
    }

    // Late-bound, as a script calls it.
    ASSERT_EQ(com::CallMethod(checker.Get(), dispid::UpdateChecker::StartCheck), com::S_OK);
    Variant checking;
    ASSERT_EQ(com::GetProperty(checker.Get(), dispid::UpdateChecker::IsChecking, &checking),
              com::S_OK);
    // The list is empty here, yet StartCheck still puts the engine into the checking state; that
    // state does not depend on having items.
    EXPECT_EQ(checking.IntValue(), 1);
    Variant allChecking;
    // The lower-case spelling shows that name lookup ignores case. The answer is 0 because
    // StartCheck begins an ordinary run, not an all-check run.
    ASSERT_EQ(com::GetProperty(checker.Get(), u"isallchecking", &allChecking), com::S_OK);
    EXPECT_EQ(allChecking.IntValue(), 0);
    ASSERT_EQ(com::CallMethod(checker.Get(), u"StopCheck"), com::S_OK);
    EXPECT_FALSE(checker->engine().IsChecking());
    // StopCheck ends the timer as well as the checking state.
    EXPECT_FALSE(checker->engine().IsTickRunning());
}

TEST_F(UpdateCheckerTest, SendKavoEventReachesEverySinkInConnectionOrder) {
    ComPtr<UpdateChecker> checker = Make();
    auto first = com::MakeComObject<RecordingSink>();
    auto second = com::MakeComObject<RecordingSink>();
    std::vector<int> order;
    first->onCall = [&](const RecordingSink::Call&) { order.push_back(1); };
    second->onCall = [&](const RecordingSink::Call&) { order.push_back(2); };
    Connect(*checker, *first);
    Connect(*checker, *second);

    ASSERT_EQ(checker->SendKavoEvent(3, 2), com::S_OK);
    // Sinks are told one after the other in the order they were connected, on the calling thread:
    // both callbacks have run by the time SendKavoEvent returns.
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    ASSERT_EQ(second->calls.size(), 1u);
    EXPECT_EQ(second->calls[0].dispid, dispid::UpdateCheckerEvents::OnKavoEvent);
    ASSERT_EQ(second->calls[0].args.size(), 2u);
    EXPECT_EQ(second->calls[0].args[0].IntValue(), 3);
    EXPECT_EQ(second->calls[0].args[1].IntValue(), 2);
}

// Guards the event loop against changes made from inside it. The first sink raises a second event
// and disconnects itself while the first event is still being delivered.
TEST_F(UpdateCheckerTest, ASinkMayCallBackAndDisconnectWhileItIsTold) {
    ComPtr<UpdateChecker> checker = Make();
    auto first = com::MakeComObject<RecordingSink>();
    auto second = com::MakeComObject<RecordingSink>();
    const std::uint32_t firstCookie = Connect(*checker, *first);
    Connect(*checker, *second);
    std::int32_t seen = -1;
    first->onCall = [&](const RecordingSink::Call& call) {
        // Event 8, raised below, comes back to this sink too. Without this test the callback would
        // answer it with another event 8 and never end.
        if (call.args[0].IntValue() != 7) {
            return;
        }
        // Calls back: a query, a command, a nested event, and its own disconnection.
        EXPECT_EQ(checker->get_UpdateItemCount(&seen), com::S_OK);
        EXPECT_EQ(checker->StopCheck(), com::S_OK);
        EXPECT_EQ(checker->SendKavoEvent(8, 0), com::S_OK);
        ComPtr<com::IConnectionPoint> point;
        ASSERT_EQ(checker->FindConnectionPoint(_IUpdateCheckerEvents::iid, &point), com::S_OK);
        // Takes this sink out of the connection list while the outer event is still walking it.
        // The test's own reference keeps the sink alive through the rest of its callback.
        EXPECT_EQ(point->Unadvise(firstCookie), com::S_OK);
    };
    ASSERT_EQ(checker->SendKavoEvent(7, 0), com::S_OK);
    // The query made inside the event was answered: 0, since the list is empty, in place of the
    // preset -1.
    EXPECT_EQ(seen, 0);
    // The nested event reached both sinks; the outer one still reached the second sink.
    std::vector<std::int32_t> secondIds;
    for (const auto& call : second->calls) {
        secondIds.push_back(call.args[0].IntValue());
    }
    // 8 comes before 7 because the nested event is delivered in full while the outer one is still
    // waiting for the first sink to return.
    EXPECT_EQ(secondIds, (std::vector<std::int32_t>{8, 7}));
    ASSERT_EQ(checker->SendKavoEvent(9, 0), com::S_OK);
    EXPECT_EQ(first->calls.size(), 2u);  // 7 and 8, not 9
    EXPECT_EQ(second->calls.size(), 3u);
}

// Follows an update from request to event. Both items finish before the second tick, so the sink
// gets one pair of events for the two of them, not a pair for each.
TEST_F(UpdateCheckerTest, UpdatesAreAnnouncedWithTheCheckerAndTheLevel) {
    ComPtr<UpdateChecker> checker = Make();
    server.SetFallback(ServerScript::Ok("hello"));
    for (std::int32_t level : {kLevelLow, kLevelHigh}) {
        TargetItemRef item = AddItem("p" + std::to_string(level), ItemStatus::Unchecked, level,
                                     server.Url("/p" + std::to_string(level)));
        item->checkState.checkMethods = kCheckContentLength;
        // The stored size is 3 and the server answers "hello", 5 bytes, so the length check finds
        // both pages changed.
        item->checkState.size = 3;
    }
    auto sink = com::MakeComObject<RecordingSink>();
    Connect(*checker, *sink);
    // A toolbar reads the new state from inside the event.
    std::int32_t display = -1;
    sink->onCall = [&](const RecordingSink::Call& call) {
        if (call.dispid == dispid::UpdateCheckerEvents::OnHpUpdate) {
            EXPECT_EQ(checker->get_DisplayStatus(&display), com::S_OK);
        }
    };
    ASSERT_EQ(checker->StartCheck(), com::S_OK);
    checker->engine().Tick();
    // The transfers run on between ticks. The test waits until both slots are idle, so that the
    // next tick finds both results together.
    ASSERT_TRUE(WaitUntil(
        [&] { return !checker->engine().slot(0).busy && !checker->engine().slot(1).busy; }));
    // A finished transfer by itself announces nothing; the results are taken up and the events
    // fired from Tick(), on the thread that calls it.
    EXPECT_TRUE(sink->calls.empty());
    checker->engine().Tick();
    ASSERT_EQ(sink->calls.size(), 2u);
    EXPECT_EQ(sink->calls[0].dispid, dispid::UpdateCheckerEvents::OnHpUpdate);
    ASSERT_EQ(sink->calls[0].args.size(), 1u);
    ComPtr<IUpdateChecker> announced;
    ASSERT_TRUE(sink->calls[0].args[0].IsObject());
    // The event carries the checker as a plain object, so it is asked for its interface before the
    // pointers are compared.
    ASSERT_EQ(sink->calls[0].args[0].UnknownValue()->QueryInterface(&announced), com::S_OK);
    EXPECT_EQ(announced.Get(), static_cast<IUpdateChecker*>(checker.Get()));
    EXPECT_EQ(sink->calls[1].dispid, dispid::UpdateCheckerEvents::OnUpUpdate2);
    // The second event carries the highest level among the updated items: 2, from the high item,
    // although a low one changed as well.
    EXPECT_EQ(sink->calls[1].args[0].IntValue(), 2);
    // Read from inside OnHpUpdate, so the item states are already current when the first event
    // goes out.
    EXPECT_EQ(display, 2);
}

TEST_F(UpdateCheckerTest, AnOfflineAllCheckRunEndsWithTheCompletionEvent) {
    online = false;
    ComPtr<UpdateChecker> checker = Make();
    AddItem("a", ItemStatus::Updated, kLevelHigh);
    AddItem("b", ItemStatus::NotUpdated, kLevelLow);
    TargetItemRef manual = AddItem("c", ItemStatus::Updated, kLevelLow);
    // With no check methods the run leaves this item alone, and it keeps its Updated status.
    manual->checkState.checkMethods = 0;
    auto sink = com::MakeComObject<RecordingSink>();
    Connect(*checker, *sink);
    ASSERT_EQ(checker->StartAllCheck(), com::S_OK);
    std::int32_t all = 0;
    ASSERT_EQ(checker->get_IsAllChecking(&all), com::S_OK);
    EXPECT_EQ(all, 1);
    checker->engine().Tick();
    // One tick is enough to end the run while offline, and no update event comes with the
    // completion event.
    ASSERT_EQ(sink->calls.size(), 1u);
    EXPECT_EQ(sink->calls[0].dispid, dispid::UpdateCheckerEvents::OnKavoEvent);
    EXPECT_EQ(sink->calls[0].args[0].IntValue(), 1);
    // Two items went in as Updated, but the count is 1: item "a" lost that status in the run and
    // "c" kept it.
    EXPECT_EQ(sink->calls[0].args[1].IntValue(), 1);  // only the item without check methods
    ASSERT_EQ(checker->get_IsAllChecking(&all), com::S_OK);
    EXPECT_EQ(all, 0);
}

struct CountCase {
    const char* name;
    std::vector<std::pair<ItemStatus, std::int32_t>> items;  // status, level
    std::int32_t updatedCount;
    // The highest level among the Updated items, or 0 if there are none. An update at the low
    // level also gives 0, so the value can't tell these apart without the count.
    std::int32_t displayStatus;
};

// Items in other states count for neither value. In "one low update" the item at level 2 is still
// Checking, so the result is count 1 and status 0; in "high wins" the levels 1, 2 and 0 give count
// 3 and status 2.
TEST_F(UpdateCheckerTest, UpdateItemCountAndDisplayStatus) {
    ComPtr<UpdateChecker> checker = Make();
    const std::vector<CountCase> cases = {
        {"empty list", {}, 0, 0},
        {"high levels but nothing updated",
         {{ItemStatus::NotUpdated, 2}, {ItemStatus::Error, 2}},
         0,
         0},
        {"one low update", {{ItemStatus::Updated, 0}, {ItemStatus::Checking, 2}}, 1, 0},
        {"low and middle", {{ItemStatus::Updated, 0}, {ItemStatus::Updated, 1}}, 2, 1},
        {"high wins",
         {{ItemStatus::Updated, 1}, {ItemStatus::Updated, 2}, {ItemStatus::Updated, 0}},
         3,
         2},
    };
    for (const CountCase& c : cases) {
        SCOPED_TRACE(c.name);
        // One checker serves every case, so the list is emptied first; the checker reads it afresh
        // at each query.
        items.Clear();
        for (const auto& [status, level] : c.items) {
            AddItem("x", status, level);
        }
        std::int32_t count = -1;
        std::int32_t display = -1;
        ASSERT_EQ(checker->get_UpdateItemCount(&count), com::S_OK);
        ASSERT_EQ(checker->get_DisplayStatus(&display), com::S_OK);
        EXPECT_EQ(count, c.updatedCount);
        EXPECT_EQ(display, c.displayStatus);
    }
}

// marked says that the URL belongs to the item, refreshed that the stored page data was also
// renewed from the URL cache.
struct NavigateCase {
    const char* name;
    std::string url;
    bool marked;
    bool refreshed;
};

// URLs are matched exactly, so a trailing slash, another letter case in the host or a fragment
// finds no item. A match with either the target or the open URL marks the item as opened.
TEST_F(UpdateCheckerTest, NavigateCompleteMarksOpenedItems) {
    ComPtr<UpdateChecker> checker = Make();
    ASSERT_TRUE(urlCache.PutEntry("http://t.example/page", "cached page"));
    // The open URL's page is cached too, but an item is refreshed only from its target's.
    ASSERT_TRUE(urlCache.PutEntry("http://t.example/open", "other"));
    const std::vector<NavigateCase> cases = {
        {"target URL", "http://t.example/page", true, true},
        {"open URL", "http://t.example/open", true, false},
        {"trailing slash", "http://t.example/page/", false, false},
        {"letter case", "http://T.example/page", false, false},
        {"fragment", "http://t.example/page#top", false, false},
    };
    for (const NavigateCase& c : cases) {
        SCOPED_TRACE(c.name);
        items.Clear();
        TargetItemRef item = AddItem("n", ItemStatus::Updated, 1, "http://t.example/page");
        item->openUrl = "http://t.example/open";
        item->checkState.size = 99;
        // Shares both URLs with the first item, so one navigation has to reach two items, and
        // their different check methods decide what happens to each.
        TargetItemRef unchecked = AddItem("m", ItemStatus::Error, 1, "http://t.example/page");
        unchecked->openUrl = "http://t.example/open";
        unchecked->checkState.checkMethods = 0;
        // AddItem has just set the flag; cleared here, it shows what NavigateComplete itself does.
        items.SetItemsDirty(false);
        now = kNoon;

        ASSERT_EQ(checker->NavigateComplete(Bstr::FromUtf8(c.url)), com::S_OK);
        EXPECT_EQ(items.ItemsDirty(), c.marked);
        EXPECT_EQ(IsSet(item->checkState.lastOpened), c.marked);
        EXPECT_EQ(item->status, c.marked ? ItemStatus::NotUpdated : ItemStatus::Updated);
        EXPECT_EQ(item->lastCheck, c.marked ? kNoon : CalendarTime{});
        // 11 is the length of "cached page". The open URL case keeps 99; reading the wrong cache
        // entry would give 5, the length of "other".
        EXPECT_EQ(item->checkState.size, c.refreshed ? 11 : 99);
        // Without check methods only the opening is noted.
        EXPECT_EQ(IsSet(unchecked->checkState.lastOpened), c.marked);
        EXPECT_EQ(unchecked->status, ItemStatus::Error);
        EXPECT_FALSE(IsSet(unchecked->lastCheck));
    }
}

// The collections keep list order: of a, b and c, the update collection holds b at index 0 and c
// at index 1. Names are stored in the ANSI encoding and come out as UTF-16, which the Japanese one
// checks.
TEST_F(UpdateCheckerTest, SnapshotsAndOpenUrlLookup) {
    ComPtr<UpdateChecker> checker = Make();
    TargetItemRef a = AddItem("a", ItemStatus::NotUpdated, 0, "http://a.example/");
    TargetItemRef b = AddItem("b", ItemStatus::Updated, 2, "http://b.example/");
    b->openUrl = "http://b.example/open";
    b->shortName = "bee";
    TargetItemRef c = AddItem(text::FromUtf8("更新"), ItemStatus::Updated, 1, "http://c.example/");

    ComPtr<IUpdateItemCollection> updated;
    ASSERT_EQ(checker->get_UpdateItems(&updated), com::S_OK);
    std::int32_t count = 0;
    ASSERT_EQ(updated->get_Count(&count), com::S_OK);
    ASSERT_EQ(count, 2);
    ComPtr<IUpdateItem> first;
    ASSERT_EQ(updated->get_Item(0, &first), com::S_OK);
    Bstr name;
    ASSERT_EQ(first->get_Name(&name), com::S_OK);
    EXPECT_EQ(name.Value(), u"b");
    ComPtr<IUpdateItem> second;
    ASSERT_EQ(updated->get_Item(1, &second), com::S_OK);
    ASSERT_EQ(second->get_Name(&name), com::S_OK);
    EXPECT_EQ(name.Value(), u"更新");

    ComPtr<IUpdateItemCollection> all;
    ASSERT_EQ(checker->get_Items(&all), com::S_OK);
    ASSERT_EQ(all->get_Count(&count), com::S_OK);
    EXPECT_EQ(count, 3);
    // The snapshot belongs to the caller: later changes do not reach it.
    items.Clear();
    ASSERT_EQ(all->get_Count(&count), com::S_OK);
    EXPECT_EQ(count, 3);
    // The same items go back in, since the lookups below search the live list and not the
    // snapshot.
    items.Append(a);
    items.Append(b);
    items.Append(c);

    Bstr url;
    // An item is found by its name or its short name. The answer is its open URL, or its target
    // URL when no open URL is set, as for "a" and the Japanese item.
    EXPECT_EQ(checker->get_ItemOpenUrl(Bstr(u"b"), &url), com::S_OK);
    EXPECT_EQ(url.Value(), u"http://b.example/open");
    EXPECT_EQ(checker->get_ItemOpenUrl(Bstr(u"bee"), &url), com::S_OK);
    EXPECT_EQ(url.Value(), u"http://b.example/open");
    EXPECT_EQ(checker->get_ItemOpenUrl(Bstr(u"a"), &url), com::S_OK);
    EXPECT_EQ(url.Value(), u"http://a.example/");
    EXPECT_EQ(checker->get_ItemOpenUrl(Bstr(u"更新"), &url), com::S_OK);
    EXPECT_EQ(url.Value(), u"http://c.example/");
    // Names are compared with case, so "B" does not find "b", and S_FALSE tells the caller that
    // there is no such item.
    EXPECT_EQ(checker->get_ItemOpenUrl(Bstr(u"B"), &url), com::S_FALSE);
}

// A caller reads the file at the returned path itself, so pending changes have to be on disk
// before the path is handed out.
TEST_F(UpdateCheckerTest, StatusFilePathSavesChangedItemsFirst) {
    ComPtr<UpdateChecker> checker = Make();
    AddItem("saved", ItemStatus::NotUpdated, 1, "http://saved.example/");
    ASSERT_TRUE(items.ItemsDirty());
    Bstr path;
    ASSERT_EQ(checker->get_StatusFilePath(&path), com::S_OK);
    EXPECT_EQ(fs::path(path.Value()), folder.DataFile());
    EXPECT_FALSE(items.ItemsDirty());
    EXPECT_NE(test::ReadFile(folder.DataFile()).find("http://saved.example/"), std::string::npos);

    // A save that fails (no template to build on) shows its message and answers S_FALSE.
    fs::remove(program / "root.xml");
    items.SetItemsDirty();
    EXPECT_EQ(checker->get_StatusFilePath(&path), com::S_FALSE);
    EXPECT_EQ(boxes.count(), 1u);
    // The flag stays set after a failed save, so the changes still count as unsaved.
    EXPECT_TRUE(items.ItemsDirty());
    // Unchanged items need no save.
    items.SetItemsDirty(false);
    // The template is still gone, so S_OK here shows that no save was tried.
    EXPECT_EQ(checker->get_StatusFilePath(&path), com::S_OK);
}

TEST_F(UpdateCheckerTest, TemporaryFileNames) {
    ComPtr<UpdateChecker> checker = Make();
    Bstr a;
    Bstr b;
    ASSERT_EQ(checker->GetTmpFileName(Bstr(u"html"), &a), com::S_OK);
    ASSERT_EQ(checker->GetTmpFileName(Bstr(u"html"), &b), com::S_OK);
    // The names differ although neither file has been created, so a name can't depend on the
    // previous one existing on disk.
    EXPECT_NE(a, b);
    for (const Bstr& name : {a, b}) {
        const fs::path path(name.Value());
        EXPECT_EQ(path.parent_path(), tmp);
        EXPECT_EQ(path.extension(), ".html");
        // rfind with position 0 looks at the start alone, so this means the name begins with
        // "tmp".
        EXPECT_EQ(path.filename().string().rfind("tmp", 0), 0u);
        EXPECT_FALSE(fs::exists(path));
    }
    EXPECT_TRUE(fs::is_empty(tmp));
    // An extension must not lead out of the folder.
    for (const char16_t* bad : {u"/../../evil", u"x\\y"}) {
        EXPECT_EQ(checker->GetTmpFileName(Bstr(bad), &a), com::E_INVALIDARG);
    }
    // With the folder gone the call reports failure instead of a name that could not be used.
    fs::remove_all(tmp);
    EXPECT_EQ(checker->GetTmpFileName(Bstr(u"txt"), &a), com::E_FAIL);
}

TEST_F(UpdateCheckerTest, AllowListAndSearchHistory) {
    ComPtr<UpdateChecker> checker = Make();
    std::int32_t allowed = -1;
    // The list holds the scheme in lower case, so this match also shows that letter case is
    // ignored.
    ASSERT_EQ(checker->IsAllowUrl(Bstr(u"HTTP://allowed.example/x"), &allowed), com::S_OK);
    EXPECT_EQ(allowed, 1);
    ASSERT_EQ(checker->IsAllowUrl(Bstr(u"http://other.example/?a=*"), &allowed), com::S_OK);
    EXPECT_EQ(allowed, 0);
    ASSERT_EQ(checker->AddAllowUrl(Bstr(u"http://other.example/?a=*")), com::S_OK);
    ASSERT_EQ(checker->IsAllowUrl(Bstr(u"http://other.example/?a=*"), &allowed), com::S_OK);
    EXPECT_EQ(allowed, 1);
    ASSERT_EQ(checker->IsAllowUrl(Bstr(u"http://other.example/xa=b"), &allowed), com::S_OK);
    EXPECT_EQ(allowed, 0);
    WriteFile(folder.Folder() / "AllowUrl.txt", "http://third.example/*\n");
    // Moves the file time clearly forward, because two writes in quick succession could otherwise
    // carry the same time and the file would look unchanged.
    fs::last_write_time(folder.Folder() / "AllowUrl.txt",
                        fs::file_time_type::clock::now() + std::chrono::seconds(5));
    ASSERT_EQ(checker->ReloadAllowList(), com::S_OK);
    ASSERT_EQ(checker->IsAllowUrl(Bstr(u"http://third.example/a"), &allowed), com::S_OK);
    EXPECT_EQ(allowed, 1);

    ASSERT_EQ(checker->InsertSearchHistory(Bstr(u"検索")), com::S_OK);
    ASSERT_EQ(checker->InsertSearchHistory(Bstr(u"word")), com::S_OK);
    EXPECT_EQ(checker->get_SearchHistory(nullptr), com::S_OK);
    ComPtr<com::IUnknown> unknown;
    ASSERT_EQ(checker->get_SearchHistory(&unknown), com::S_OK);
    ComPtr<com::IEnumString> words;
    ASSERT_EQ(unknown->QueryInterface(&words), com::S_OK);
    char16_t* got[3] = {};
    std::uint32_t fetched = 0;
    // Asking for three of two words gives S_FALSE, the enumerator's sign that fewer came than were
    // asked for; fetched tells how many entries are valid. The words come in the order they were
    // inserted.
    EXPECT_EQ(words->Next(3, got, &fetched), com::S_FALSE);
    ASSERT_EQ(fetched, 2u);
    EXPECT_EQ(std::u16string(got[0]), u"検索");
    EXPECT_EQ(std::u16string(got[1]), u"word");
    // The caller owns the strings an enumerator returns and frees each of the two.
    com::CoTaskMemFree(got[0]);
    com::CoTaskMemFree(got[1]);
}

TEST_F(UpdateCheckerTest, SettingsWindowMembersGoThroughTheSeam) {
    {
        // No window attached: nothing happens and nothing is open.
        ComPtr<UpdateChecker> checker = Make();
        std::int32_t shown = -1;
        EXPECT_EQ(checker->ShowSettingDlg(), com::S_OK);
        EXPECT_EQ(checker->AddNewItem(Bstr(u"n"), Bstr(u"http://x/"), Bstr()), com::S_OK);
        ASSERT_EQ(checker->get_IsShowSettingWnd(&shown), com::S_OK);
        EXPECT_EQ(shown, 0);
        ASSERT_EQ(checker->get_IsShowPropertySheet(&shown), com::S_OK);
        EXPECT_EQ(shown, 0);
    }
    FakeSettingsWindow fake;
    // Set before Make(), which copies the pointer. The fake is declared ahead of the checker, so
    // it is destroyed after it.
    window = &fake;
    ComPtr<UpdateChecker> checker = Make();
    std::int32_t shown = -1;
    ASSERT_EQ(checker->ShowSettingDlg(), com::S_OK);
    ASSERT_EQ(checker->get_IsShowSettingWnd(&shown), com::S_OK);
    EXPECT_EQ(shown, 1);

    ASSERT_EQ(checker->AddNewItem(Bstr(u"名前"), Bstr(u"http://x/"), Bstr(u"http://y/")),
              com::S_OK);
    ASSERT_EQ(checker->AddNewItem(Bstr(u"name only"), Bstr(u""), Bstr(u"http://y/")), com::S_OK);
    ASSERT_EQ(fake.sheets.size(), 2u);
    ASSERT_TRUE(fake.sheets[0]);
    EXPECT_EQ(fake.sheets[0]->name, text::FromUtf8("名前"));
    EXPECT_EQ(fake.sheets[0]->targetUrl, "http://x/");
    EXPECT_EQ(fake.sheets[0]->openUrl, "http://y/");
    // Without a target URL the other fields are dropped and a blank sheet is asked for.
    EXPECT_FALSE(fake.sheets[1]);
    // One from ShowSettingDlg and one from each AddNewItem, which shows the window again even when
    // it is already open.
    EXPECT_EQ(fake.shown, 3);

    fake.sheetOpen = true;
    ASSERT_EQ(checker->get_IsShowPropertySheet(&shown), com::S_OK);
    EXPECT_EQ(shown, 1);
    // While a property sheet is open the call still answers S_OK but asks nothing of the window:
    // both counts stay as they were.
    ASSERT_EQ(checker->AddNewItem(Bstr(u"n"), Bstr(u"http://x/"), Bstr()), com::S_OK);
    EXPECT_EQ(fake.sheets.size(), 2u);
    EXPECT_EQ(fake.shown, 3);
}

TEST_F(UpdateCheckerTest, TheCheckerReleasesItsSinksAndStopsItsChecks) {
    // The server accepts the request and never answers, so the check is still under way when the
    // checker goes.
    server.SetFallback(ServerScript::Silent());
    auto sink = com::MakeComObject<RecordingSink>();
    TargetItemRef item;
    {
        ComPtr<UpdateChecker> checker = Make();
        item = AddItem("hang", ItemStatus::Unchecked, 1, server.Url("/hang"));
        Connect(*checker, *sink);
        EXPECT_EQ(sink->Refs(), 2u);
        ASSERT_EQ(checker->StartCheck(), com::S_OK);
        checker->engine().Tick();
        EXPECT_EQ(item->status, ItemStatus::Checking);
    }
    // Back to the test's own reference: the connection gave its one up along with the checker.
    EXPECT_EQ(sink->Refs(), 1u);
    EXPECT_EQ(item->status, ItemStatus::Cancelled);
    // The local reference and the list's. A third would mean that the engine's request still holds
    // the item.
    EXPECT_EQ(item.use_count(), 2);
    // The server notices the closed connection a little later, hence the wait.
    EXPECT_TRUE(WaitUntil([&] { return server.OpenConnections() == 0; }));
}

// The members keep their names and dispatch identifiers for existing callers; each answers S_OK
// and the item list is not marked as changed.
TEST_F(UpdateCheckerTest, RetiredDenyMembersAnswerWithoutEffect) {
    ComPtr<UpdateChecker> checker = Make();
    std::int32_t out = 5;
    EXPECT_EQ(checker->IsDenyURL(Bstr(u"http://x/"), &out), com::S_OK);
    EXPECT_EQ(checker->IsDenyTitle(Bstr(u"t"), &out), com::S_OK);
    EXPECT_EQ(checker->AddDenyURL(Bstr(u"http://x/")), com::S_OK);
    EXPECT_EQ(checker->AddDenyTitle(Bstr(u"t")), com::S_OK);
    EXPECT_EQ(checker->ReloadDenyList(), com::S_OK);
    EXPECT_FALSE(items.ItemsDirty());
}

}  // namespace
}  // namespace kavo::engine
