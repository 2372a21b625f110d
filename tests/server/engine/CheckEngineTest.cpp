/*
 * Runs the check engine against a scripted HTTP server on the local machine. A test adds items,
 * builds an engine with a settable clock and connection state, calls Start and then Tick by hand,
 * where one call counts as one second of a running check. Tick starts due items in free slots,
 * ends overdue checks, reconnects redirected ones and passes announcements to the sink. Answers
 * arrive between ticks while WaitUntil waits, so a test must wait before it looks at an outcome.
 * Only the last test lets the timer tick.
 */
#include "server/engine/CheckEngine.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "harness/Wait.h"
#include "harness/http/ScriptedHttpServer.h"

namespace kavo::engine {
namespace {

using kavo::test::WaitUntil;
using std::chrono::milliseconds;
using test::ServerScript;

// One call to the sink; value is a level or a count, depending on kind. The equality operator lets
// a test compare the whole list of calls, order included.
struct Announcement {
    enum Kind { Level, AllDone } kind;
    std::int32_t value;
    friend bool operator==(const Announcement&, const Announcement&) = default;
};

// Keeps the calls in the order they came, so that tests can also see that nothing was announced.
class RecordingSink final : public EventSink {
  public:
    void OnLevelUpdate(std::int32_t level) override {
        calls.push_back({Announcement::Level, level});
    }
    void OnAllCheckDone(std::int32_t count) override {
        calls.push_back({Announcement::AllDone, count});
    }
    std::vector<Announcement> calls;
};

const CalendarTime kNoon{2026, 12, 22, 12, 0, 0};

// Negative seconds go back in time. The result is dereferenced unchecked, so the start must be a
// valid date and the sum must stay within the calendar's range.
CalendarTime Later(const CalendarTime& t, std::int64_t seconds) {
    return *AddSeconds(t, seconds);
}

// An engine over a real connection to a scripted server; its timer is too slow to fire during a
// test, so every test ticks by hand.
class CheckEngineTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(server.Listen()); }

    // Replaces the fixture's engine, so a reference from an earlier call is no longer valid. The
    // time-out is in seconds, that is, in ticks.
    CheckEngine& MakeEngine(std::int32_t timeOut = 300) {
        CheckEngineOptions options;
        options.tickInterval = std::chrono::hours(1);
        // The clock and the connection question read the fixture's members at each call, so a test
        // can change now and online after the engine is built.
        options.clock = [this] { return now; };
        options.connected = [this] {
            ++connectedAsked;
            return online;
        };
        options.timeOut = timeOut;
        options.addressCache = &cache;
        engine = std::make_unique<CheckEngine>(items, std::move(options));
        engine->SetEventSink(&sink);
        return *engine;
    }

    // An item checked by content length, stored size 3.
    TargetItemRef AddItem(const std::string& path, std::int32_t level = kLevelMiddle) {
        TargetItemRef item = MakeTargetItem();
        item->name = path;
        item->targetUrl = server.Url(path);
        item->level = level;
        item->checkState.checkMethods = kCheckContentLength;
        // With this stored size a three-byte body such as "abc" counts as unchanged and "hello" as
        // an update.
        item->checkState.size = 3;
        // The list and the caller share one item, so a test can still adjust it after this call.
        items.Append(item);
        return item;
    }

    bool AnyBusy() const {
        for (std::size_t i = 0; i < CheckEngine::kSlotCount; ++i) {
            if (engine->slot(i).busy) {
                return true;
            }
        }
        return false;
    }
    // Lets answers arrive but does not tick. A check that was redirected stays busy until the next
    // Tick, so waiting here alone would not finish it.
    bool WaitIdle() {
        return WaitUntil([this] { return !AnyBusy(); });
    }

    test::ScriptedHttpServer server;
    AddressCache cache;
    ItemList items;
    CalendarTime now = kNoon;
    bool online = true;
    int connectedAsked = 0;
    RecordingSink sink;
    // Declared last and therefore destroyed first, while the items, sink, address cache and clock
    // it refers to still exist.
    std::unique_ptr<CheckEngine> engine;
};

TEST_F(CheckEngineTest, TwoItemsUseOnlyTheFirstTwoSlots) {
    AddItem("/a");
    AddItem("/b");
    // A server that never answers keeps both slots busy, so their state can be read without a
    // race.
    server.On("/a", ServerScript::Silent());
    server.On("/b", ServerScript::Silent());
    CheckEngine& e = MakeEngine();
    e.Start(false);
    EXPECT_TRUE(e.IsTickRunning());
    e.Tick();
    EXPECT_TRUE(e.slot(0).busy);
    EXPECT_TRUE(e.slot(1).busy);
    for (std::size_t i = 2; i < CheckEngine::kSlotCount; ++i) {
        EXPECT_FALSE(e.slot(i).busy) << i;
    }
    for (const TargetItemRef& item : items) {
        EXPECT_EQ(item->status, ItemStatus::Checking);
    }
    ASSERT_TRUE(server.WaitForRequests(2));
    // A second tick only counts the running checks' seconds.
    e.Tick();
    // The tick that starts a check counts nothing; the second one makes it 1.
    EXPECT_EQ(e.slot(0).secondsElapsed, 1);
    EXPECT_EQ(server.Requests().size(), 2u);
}

// A successful check, updated or not, sets the error count back to 0, and a failed one raises it
// from 2 to 3.
struct OutcomeCase {
    const char* name;
    ServerScript script;
    ItemStatus expected;
    std::int32_t errorCount;  // before: 2
};

TEST_F(CheckEngineTest, OutcomesSetStatusErrorCountAndLastCheck) {
    const std::vector<OutcomeCase> cases = {
        {"length differs: Changed", ServerScript::Ok("hello"), ItemStatus::Updated, 0},
        {"length equal: Unchanged", ServerScript::Ok("abc"), ItemStatus::NotUpdated, 0},
        {"304: Unchanged", ServerScript::Response(304, {}, {}), ItemStatus::NotUpdated, 0},
        {"404: BadResponse", ServerScript::Response(404, {{"Content-Length", "0"}}, {}),
         ItemStatus::Error, 3},
        {"closed before a status line", ServerScript::Raw({}), ItemStatus::Error, 3},
    };
    for (const OutcomeCase& c : cases) {
        SCOPED_TRACE(c.name);
        items.Clear();
        TargetItemRef item = AddItem("/page");
        item->errorCount = 2;
        item->status = ItemStatus::Cancelled;  // due: never checked
        server.On("/page", c.script);
        CheckEngine& e = MakeEngine();
        e.Start(false);
        // Cleared after Start, so that the dirty flag seen below must come from the tick.
        items.SetItemsDirty(false);
        now = Later(kNoon, 17);
        e.Tick();
        EXPECT_TRUE(items.ItemsDirty());
        ASSERT_TRUE(WaitIdle());
        EXPECT_EQ(item->status, c.expected);
        EXPECT_EQ(item->errorCount, c.errorCount);
        EXPECT_EQ(item->lastCheck, now);
        EXPECT_EQ(item.use_count(), 2);  // the list's reference and ours: the slot let go
        engine.reset();
    }
}

// The start fails inside Tick itself: the slot is free again and the error counted without waiting
// for an answer, and the server sees no request.
TEST_F(CheckEngineTest, AStartThatFailsEndsInError) {
    TargetItemRef item = AddItem("/a");
    item->targetUrl = "https://127.0.0.1/a";
    CheckEngine& e = MakeEngine();
    e.Start(false);
    e.Tick();
    EXPECT_FALSE(e.slot(0).busy);
    EXPECT_EQ(item->status, ItemStatus::Error);
    EXPECT_EQ(item->errorCount, 1);
    EXPECT_TRUE(server.Requests().empty());
}

// One item state and whether a single tick should start it. The interval is in minutes and the age
// of the last check in seconds.
struct DueCase {
    const char* name;
    ItemStatus status;
    std::int32_t interval;
    std::optional<std::int64_t> checkedSecondsAgo;  // nullopt: never checked
    std::int32_t errorCount;
    std::uint16_t methods;
    bool started;
};

TEST_F(CheckEngineTest, DueAndRetryRules) {
    // An item is due only when more than its interval has passed: with 120 minutes, 7200 seconds
    // are not enough but 7201 are. Interval 0 switches repeated checks off, while an unchecked
    // item does not wait for its interval. Three errors block items in the Error and TimedOut
    // states; for NotUpdated the count plays no part.
    const std::vector<DueCase> cases = {
        {"unchecked", ItemStatus::Unchecked, 120, 0, 0, kCheckContentLength, true},
        {"interval 120, checked 119 minutes ago", ItemStatus::NotUpdated, 120, 119 * 60, 0, 2,
         false},
        {"interval 120, checked exactly 120 minutes ago", ItemStatus::NotUpdated, 120, 120 * 60, 0,
         2, false},
        {"interval 120, checked 120 minutes and 1 s ago", ItemStatus::NotUpdated, 120, 120 * 60 + 1,
         0, 2, true},
        {"never checked, not updated", ItemStatus::NotUpdated, 1, std::nullopt, 0, 2, true},
        {"interval 0, never checked", ItemStatus::NotUpdated, 0, std::nullopt, 0, 2, false},
        {"cancelled and due", ItemStatus::Cancelled, 10, 3600, 0, 2, true},
        {"timed out twice and due", ItemStatus::TimedOut, 10, 3600, 2, 2, true},
        {"error three times", ItemStatus::Error, 10, 3600, 3, 2, false},
        {"timed out three times", ItemStatus::TimedOut, 10, 3600, 3, 2, false},
        {"not updated with error count 3 (count ignored)", ItemStatus::NotUpdated, 10, 3600, 3, 2,
         true},
        {"updated", ItemStatus::Updated, 10, 3600, 0, 2, false},
        {"checking (loaded from a file)", ItemStatus::Checking, 10, 3600, 0, 2, false},
        {"getting info", ItemStatus::GettingInfo, 10, 3600, 0, 2, false},
        {"unchecked without a check method", ItemStatus::Unchecked, 10, std::nullopt, 0, 0, false},
        {"unknown status value", static_cast<ItemStatus>(9), 10, std::nullopt, 0, 2, false},
    };
    // A started check gets no answer, so its slot is still busy when the test looks.
    server.SetFallback(ServerScript::Silent());
    for (const DueCase& c : cases) {
        SCOPED_TRACE(c.name);
        items.Clear();
        TargetItemRef item = AddItem("/due");
        item->status = c.status;
        item->interval = c.interval;
        item->errorCount = c.errorCount;
        item->checkState.checkMethods = c.methods;
        if (c.checkedSecondsAgo) {
            item->lastCheck = Later(kNoon, -*c.checkedSecondsAgo);
        }
        CheckEngine& e = MakeEngine();
        e.Start(false);
        e.Tick();
        EXPECT_EQ(e.slot(0).busy, c.started);
        // An item that was loaded as Checking keeps that status without being started, so the slot
        // and the status have to be judged separately.
        EXPECT_EQ(item->status == ItemStatus::Checking,
                  c.started || c.status == ItemStatus::Checking);
        engine.reset();
    }
}

TEST_F(CheckEngineTest, TheTickLooksAtTheFrontItemsInTurn) {
    // Seven items, all idle slots: five are looked at in the first tick, the rest in the next.
    std::vector<TargetItemRef> all;
    for (int i = 0; i < 7; ++i) {
        all.push_back(AddItem("/r" + std::to_string(i)));
        all.back()->status = ItemStatus::NotUpdated;
        all.back()->interval = 0;  // never due: the slots stay idle
    }
    CheckEngine& e = MakeEngine();
    e.Start(false);
    e.Tick();
    // Each idle slot takes the front item and moves it to the back. After five moves the order is
    // 5, 6, 0, 1, 2, 3, 4.
    EXPECT_EQ(items.front(), all[5]);
    e.Tick();
    // The second tick moves 5, 6, 0, 1 and 2, which brings item 3 to the front.
    EXPECT_EQ(items.front(), all[3]);
    EXPECT_EQ(items.size(), 7u);
}

TEST_F(CheckEngineTest, OfflineAllCheckCancelsEveryItemAndCompletes) {
    online = false;
    std::vector<TargetItemRef> checkable;
    for (int i = 0; i < 6; ++i) {
        checkable.push_back(AddItem("/o" + std::to_string(i)));
        // An item that was never checked would be due again as soon as it is cancelled; a check
        // one minute ago prevents that.
        checkable.back()->lastCheck = Later(kNoon, -60);
        checkable.back()->errorCount = 1;
    }
    TargetItemRef noMethod = AddItem("/updated-by-hand");
    noMethod->checkState.checkMethods = 0;
    noMethod->status = ItemStatus::Updated;

    CheckEngine& e = MakeEngine();
    e.Start(true);
    EXPECT_TRUE(e.IsAllChecking());
    // A full check resets the status and error count of the items that have a check method. The
    // item without one keeps its Updated status.
    for (const TargetItemRef& item : checkable) {
        EXPECT_EQ(item->status, ItemStatus::Unchecked);
        EXPECT_EQ(item->errorCount, 0);
    }
    e.Tick();  // five slots pick five items
    EXPECT_EQ(std::count_if(checkable.begin(), checkable.end(),
                            [](auto& i) { return i->status == ItemStatus::Cancelled; }),
              5);
    EXPECT_TRUE(sink.calls.empty());
    // One answer of the platform serves every start of a tick, and each tick asks again.
    EXPECT_EQ(connectedAsked, 1);
    // The sixth item is cancelled here. With no item left to check, the full run completes in this
    // same tick.
    e.Tick();
    EXPECT_EQ(connectedAsked, 2);
    for (const TargetItemRef& item : checkable) {
        EXPECT_EQ(item->status, ItemStatus::Cancelled);
        EXPECT_EQ(item->lastCheck, Later(kNoon, -60));  // untouched
    }
    EXPECT_FALSE(e.IsAllChecking());
    // Only the full run is over; the engine goes on with checks by interval.
    EXPECT_TRUE(e.IsChecking());
    // The count is the number of items with status Updated, here the one without a check method,
    // not the number of items checked.
    EXPECT_EQ(sink.calls, (std::vector<Announcement>{{Announcement::AllDone, 1}}));
    EXPECT_TRUE(server.Requests().empty());

    // Cancelled by an offline tick, the items are picked again once they are due.
    online = true;
    server.SetFallback(ServerScript::Silent());
    // The last check lies a minute before noon, so 122 minutes have passed by now.
    now = Later(kNoon, 121 * 60);
    e.Tick();
    EXPECT_TRUE(e.slot(0).busy);
}

TEST_F(CheckEngineTest, AnItemWithoutCheckMethodDoesNotHoldAnAllCheckRunOpen) {
    online = false;
    AddItem("/a");
    TargetItemRef stale = AddItem("/stale");
    stale->checkState.checkMethods = 0;
    // Start leaves this item alone because it has no check method. If its status counted as a
    // running check, the full run would never complete.
    stale->status = ItemStatus::Checking;  // as saved while a check ran
    CheckEngine& e = MakeEngine();
    e.Start(true);
    e.Tick();
    EXPECT_EQ(stale->status, ItemStatus::Checking);
    EXPECT_FALSE(e.IsAllChecking());
    EXPECT_EQ(sink.calls, (std::vector<Announcement>{{Announcement::AllDone, 0}}));
}

TEST_F(CheckEngineTest, ACheckOverTheTimeOutEndsAtTheNextTick) {
    // A server that never answers, and one that keeps sending a trickle of body without end:
    // both hold the check until the time-out, whatever arrives in between.
    const struct {
        const char* name;
        ServerScript script;
    } cases[] = {
        {"silent", ServerScript::Silent()},
        {"trickling",
         ServerScript::Head(200, {}).SendInPieces(QByteArray(200000, 'x'), 8, milliseconds(1))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        items.ReplaceAll({});
        now = kNoon;
        TargetItemRef item = AddItem("/slow");
        server.On("/slow", c.script);
        CheckEngine& e = MakeEngine(300);
        e.Start(false);
        // The server is shared by both cases, so requests are counted from here on.
        const std::size_t requests = server.Requests().size();
        e.Tick();  // starts the check
        ASSERT_TRUE(server.WaitForRequests(requests + 1));
        // No real seconds pass: the time-out counts ticks. After 300 of them the check is at the
        // limit but not over it, so it is still running.
        for (int second = 1; second <= 300; ++second) {
            e.Tick();
            if (second % 60 == 0) {  // let some of the trickle arrive
                // A wait of ten milliseconds gives the connection a chance to receive data, which
                // the ticks alone do not.
                QElapsedTimer waited;
                waited.start();
                EXPECT_TRUE(WaitUntil([&] { return waited.elapsed() >= 10; }));
            }
        }
        EXPECT_EQ(item->status, ItemStatus::Checking);
        EXPECT_EQ(e.slot(0).secondsElapsed, 300);
        // Moved just before the deciding tick, so that lastCheck shows when the check ended and
        // not when it began.
        now = Later(kNoon, 301);
        e.Tick();  // the 301st tick of the check
        EXPECT_EQ(item->status, ItemStatus::TimedOut);
        EXPECT_EQ(item->errorCount, 1);
        EXPECT_EQ(item->lastCheck, now);
        EXPECT_FALSE(e.slot(0).busy);
        // Timing out must also close the connection, or the trickling server would go on sending.
        EXPECT_TRUE(WaitUntil([&] { return server.OpenConnections() == 0; }));
    }
}

TEST_F(CheckEngineTest, ThreeErrorsStopAutomaticChecksUntilAFullCheck) {
    TargetItemRef item = AddItem("/broken");
    item->interval = 1;
    server.On("/broken", ServerScript::Response(500, {{"Content-Length", "0"}}, {}));
    CheckEngine& e = MakeEngine();
    e.Start(false);
    for (int run = 1; run <= 3; ++run) {
        // The runs are 120 seconds apart, more than the interval of one minute, so the item is due
        // each time.
        now = Later(kNoon, run * 120);
        e.Tick();
        ASSERT_TRUE(e.slot(0).busy) << run;
        ASSERT_TRUE(WaitIdle());
        EXPECT_EQ(item->status, ItemStatus::Error);
        EXPECT_EQ(item->errorCount, run);
    }
    // The item is long overdue at this point, so only its error count of 3 can hold it back.
    now = Later(kNoon, 3600);
    e.Tick();
    EXPECT_FALSE(e.slot(0).busy);
    EXPECT_EQ(server.Requests().size(), 3u);

    // A full check is what clears the count, which makes the item eligible again.
    e.Start(true);
    EXPECT_EQ(item->errorCount, 0);
    EXPECT_EQ(item->status, ItemStatus::Unchecked);
    e.Tick();
    EXPECT_TRUE(e.slot(0).busy);
}

TEST_F(CheckEngineTest, StopCancelsRunningChecks) {
    TargetItemRef item = AddItem("/hang");
    item->errorCount = 1;
    server.On("/hang", ServerScript::Silent());
    CheckEngine& e = MakeEngine();
    e.Start(true);
    e.Tick();
    ASSERT_TRUE(server.WaitForRequests(1));
    e.Stop();
    EXPECT_FALSE(e.IsChecking());
    EXPECT_FALSE(e.IsAllChecking());
    EXPECT_FALSE(e.IsTickRunning());
    EXPECT_FALSE(e.slot(0).busy);
    EXPECT_EQ(item->status, ItemStatus::Cancelled);
    // A cancelled check does not count as a check, so the item keeps having no last check time.
    EXPECT_FALSE(IsSet(item->lastCheck));
    EXPECT_TRUE(WaitUntil([&] { return server.OpenConnections() == 0; }));
    // A stopped engine picks nothing.
    e.Tick();
    EXPECT_FALSE(e.slot(0).busy);
}

// The flag tells whether the item itself takes over the new address or only the running check
// follows it.
struct RedirectCase {
    const char* name;
    int status;
    bool replacesTarget;
};

TEST_F(CheckEngineTest, RedirectsRestartAtTheNextTick) {
    const std::vector<RedirectCase> cases = {
        {"301 replaces the target URL", 301, true},
        {"302 keeps it", 302, false},
        {"307 keeps it", 307, false},
    };
    for (const RedirectCase& c : cases) {
        SCOPED_TRACE(c.name);
        items.Clear();
        TargetItemRef item = AddItem("/old");
        server.On("/old",
                  ServerScript::Redirect(c.status, QByteArray::fromStdString(server.Url("/new"))));
        server.On("/new", ServerScript::Ok("abc"));
        CheckEngine& e = MakeEngine();
        e.Start(false);
        e.Tick();
        // The answer only marks the slot; the new connection is made by the next tick. That gap
        // lets the test look at the slot between the two requests.
        ASSERT_TRUE(WaitUntil([&] { return e.slot(0).restartRequested; }));
        EXPECT_EQ(e.slot(0).url, server.Url("/new"));
        EXPECT_EQ(item->targetUrl, server.Url(c.replacesTarget ? "/new" : "/old"));
        e.Tick();
        // The seconds run on across the redirect, so the whole chain shares one time-out.
        EXPECT_EQ(e.slot(0).secondsElapsed, 1);
        ASSERT_TRUE(WaitIdle());
        EXPECT_EQ(item->status, ItemStatus::NotUpdated);
        EXPECT_EQ(item->targetUrl, server.Url(c.replacesTarget ? "/new" : "/old"));
        engine.reset();
    }
}

TEST_F(CheckEngineTest, ARedirectToTheSameUrlIsAnError) {
    TargetItemRef item = AddItem("/self");
    // The relative address resolves to the URL just asked for. The check fails at once instead of
    // asking for a restart, which is why waiting is enough and no further tick is needed.
    server.On("/self", ServerScript::Redirect(302, QByteArray("/self")));
    CheckEngine& e = MakeEngine();
    e.Start(false);
    e.Tick();
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(item->status, ItemStatus::Error);
    EXPECT_EQ(item->errorCount, 1);
}

TEST_F(CheckEngineTest, ARedirectLoopEndsAtTheTimeOut) {
    TargetItemRef item = AddItem("/a");
    server.On("/a", ServerScript::Redirect(302, QByteArray("/b")));
    server.On("/b", ServerScript::Redirect(302, QByteArray("/a")));
    CheckEngine& e = MakeEngine(6);
    e.Start(false);
    e.Tick();
    int ticks = 0;
    // The bound of 20 ends the test if the engine should never give up.
    while (e.slot(0).busy && ticks < 20) {
        ASSERT_TRUE(WaitUntil([&] { return e.slot(0).restartRequested; }));
        e.Tick();
        ++ticks;
    }
    EXPECT_EQ(ticks, 7);  // six reconnects, then the seventh tick is over the time-out
    EXPECT_EQ(item->status, ItemStatus::TimedOut);
    std::vector<QByteArray> targets;
    for (const auto& r : server.Requests()) {
        targets.push_back(r.target);
    }
    // The first tick asks for "/a" and six reconnects follow in turn, which makes seven requests.
    // The seventh tick of the loop times out without sending another.
    EXPECT_EQ(targets, (std::vector<QByteArray>{"/a", "/b", "/a", "/b", "/a", "/b", "/a"}));
}

TEST_F(CheckEngineTest, UpdatesFoundInOneRunAreAnnouncedOnceWithTheHighestLevel) {
    AddItem("/low", kLevelLow);
    AddItem("/high", kLevelHigh);
    // A stored size of 5 equals the length of "hello", so this item is not updated and its high
    // level must not count.
    AddItem("/same", kLevelHigh)->checkState.size = 5;
    server.SetFallback(ServerScript::Ok("hello"));
    CheckEngine& e = MakeEngine();
    e.Start(false);
    e.Tick();
    ASSERT_TRUE(WaitIdle());
    // The pending value is the level plus one, so that 0 can mean "nothing pending" although the
    // lowest level is itself 0. Here 3 stands for level 2, the higher of the two updates.
    EXPECT_EQ(e.PendingLevel(), 3);
    e.Tick();
    EXPECT_EQ(sink.calls, (std::vector<Announcement>{{Announcement::Level, 2}}));
    EXPECT_EQ(e.PendingLevel(), 0);
    e.Tick();
    // Announcing clears the pending level, so a further tick stays quiet.
    EXPECT_EQ(sink.calls.size(), 1u);
}

TEST_F(CheckEngineTest, DuringAnAllCheckRunTheLevelWaitsForTheCompletion) {
    AddItem("/a", kLevelLow);
    // Unchanged by its stored size of 5, so the run finds a single update.
    AddItem("/b", kLevelLow)->checkState.size = 5;
    server.SetFallback(ServerScript::Ok("hello"));
    CheckEngine& e = MakeEngine();
    e.Start(true);
    e.Tick();
    EXPECT_TRUE(sink.calls.empty());  // both still Checking
    ASSERT_TRUE(WaitIdle());
    e.Tick();
    // This tick reports only the completion. The level of the update is held back and follows with
    // the next tick.
    EXPECT_EQ(sink.calls, (std::vector<Announcement>{{Announcement::AllDone, 1}}));
    e.Tick();
    EXPECT_EQ(sink.calls,
              (std::vector<Announcement>{{Announcement::AllDone, 1}, {Announcement::Level, 0}}));
}

// The first three flags are the settings: whether the engine has a default proxy, whether the item
// asks for it, and whether the item names its own. The last is the expected route.
struct ProxyCase {
    const char* name;
    bool defaultProxy;
    bool useDefault;
    bool ownProxy;
    bool viaProxy;
};

TEST_F(CheckEngineTest, ProxyChoice) {
    // A second scripted server plays the proxy and answers by itself, so its request count shows
    // which way a check went.
    test::ScriptedHttpServer proxy;
    ASSERT_TRUE(proxy.Listen());
    proxy.SetFallback(ServerScript::Ok("abc"));
    server.SetFallback(ServerScript::Ok("abc"));
    // An item that does not use the default proxy and names no server connects directly, even
    // though the engine has a default.
    const std::vector<ProxyCase> cases = {
        {"default proxy, item uses it", true, true, false, true},
        {"no default proxy, item uses it", false, true, false, false},
        {"item's own proxy", true, false, true, true},
        {"item's own settings without a server", true, false, false, false},
    };
    for (const ProxyCase& c : cases) {
        SCOPED_TRACE(c.name);
        items.Clear();
        TargetItemRef item = AddItem("/p");
        item->access.Edit().useDefaultProxy = c.useDefault;
        if (c.ownProxy) {
            item->access.Edit().proxyServer = "127.0.0.1";
            item->access.Edit().proxyPort = proxy.Port();
            item->access.Edit().proxyUserName = "own";
            item->access.Edit().proxyPassword = "pw";
        }
        CheckEngine& e = MakeEngine();
        if (c.defaultProxy) {
            e.SetDefaultProxy("127.0.0.1", proxy.Port(), "def", "pw");
        }
        // Both servers live through all cases, so only the growth in their request counts is
        // compared.
        const std::size_t before = proxy.Requests().size();
        const std::size_t direct = server.Requests().size();
        e.Start(false);
        e.Tick();
        ASSERT_TRUE(WaitIdle());
        EXPECT_EQ(item->status, ItemStatus::NotUpdated);
        EXPECT_EQ(proxy.Requests().size() - before, c.viaProxy ? 1u : 0u);
        EXPECT_EQ(server.Requests().size() - direct, c.viaProxy ? 0u : 1u);
        if (c.viaProxy) {
            const auto& request = proxy.Requests().back();
            // A proxy is asked with the complete URL instead of just the path, since it has to
            // know the host.
            EXPECT_EQ(request.target, QByteArray::fromStdString(server.Url("/p")));
            // "def:pw" or "own:pw" in Base64
            EXPECT_EQ(request.Header("Proxy-Authorization"),
                      QByteArray(c.ownProxy ? "Basic b3duOnB3" : "Basic ZGVmOnB3"));
        }
        engine.reset();
    }
}

TEST_F(CheckEngineTest, TheItemsCredentialsAreSent) {
    TargetItemRef item = AddItem("/auth");
    item->access.Edit().userName = "user";
    item->access.Edit().password = "pass";
    server.On("/auth", ServerScript::Ok("abc"));
    CheckEngine& e = MakeEngine();
    e.Start(false);
    e.Tick();
    ASSERT_TRUE(WaitIdle());
    // A single request means that the credentials went out with the first one, without a refusal
    // from the server to prompt them.
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].Header("Authorization"), QByteArray("Basic dXNlcjpwYXNz"));
}

TEST_F(CheckEngineTest, TheTimerDrivesAWholeRun) {
    std::vector<TargetItemRef> all;
    // More items than the engine has slots, so the run needs several rounds of ticks.
    for (int i = 0; i < 12; ++i) {
        all.push_back(AddItem("/t" + std::to_string(i)));
    }
    server.SetFallback(ServerScript::Ok("hello"));
    CheckEngineOptions options;
    options.tickInterval = milliseconds(5);
    options.connected = [] { return true; };
    options.addressCache = &cache;
    // A local engine, since the fixture's own ticks once an hour. It has no clock set and is gone
    // before the fixture's items and sink are.
    CheckEngine e(items, std::move(options));
    e.SetEventSink(&sink);
    e.Start(true);
    ASSERT_TRUE(WaitUntil([&] { return !sink.calls.empty(); }));
    // Completion comes first and counts all twelve updates; the level follows as a second call.
    EXPECT_EQ(sink.calls[0], (Announcement{Announcement::AllDone, 12}));
    for (const TargetItemRef& item : all) {
        EXPECT_EQ(item->status, ItemStatus::Updated);
    }
    ASSERT_TRUE(WaitUntil([&] { return sink.calls.size() == 2; }));
    EXPECT_EQ(sink.calls[1], (Announcement{Announcement::Level, kLevelMiddle}));
    // One request per item: none was checked twice during the run or while waiting for the level.
    EXPECT_EQ(server.Requests().size(), 12u);
}

}  // namespace
}  // namespace kavo::engine
