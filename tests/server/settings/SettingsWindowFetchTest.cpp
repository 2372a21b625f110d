/*
 * Runs the settings window's fetching commands against the scripted server and checks the item
 * states they leave behind. A test typically scripts a path, adds items, opens the window, selects
 * rows and runs a command. The command returns with the fetches still running, so the intermediate
 * status can be checked first; WaitIdle then runs the event loop until the window has no fetch
 * left, and the final status is read. The tests hold references to the same item objects the
 * window works on, so results are read straight from the items.
 */
#include <QDir>

#include "server/settings/SettingsCommands.h"
#include "tests/server/settings/SettingsWindowFixture.h"

namespace kavo::settings {
namespace {

using namespace test_support;
using test::ServerScript;
namespace cmd = command;

const QByteArray kPage = "<html><body>page</body></html>";

class SettingsWindowFetchTest : public SettingsWindowFixture {
  protected:
    // The fetches belong to the open window's widget, so this needs a window and must not be used
    // after Close.
    WindowFetches& Fetches() { return window->widget()->fetches(); }
    bool WaitIdle() {
        return WaitUntil([this] { return Fetches().size() == 0; });
    }
};

TEST_F(SettingsWindowFetchTest, CheckNowSetsTheOutcomeWithoutTouchingTheErrorCount) {
    server.On("/changed", ServerScript::Ok(kPage));
    server.On("/same", ServerScript::Response(304, {}, {}));
    Build();
    TargetItemRef changed = AddItem("changed", server.Url("/changed"));
    // The stored size of 5 differs from the 30 bytes of kPage, so the reply counts as a change and
    // the item ends as Updated. The 304 answer for the next item means no change.
    changed->checkState.size = 5;  // the page has grown since
    TargetItemRef same = AddItem("same", server.Url("/same"));
    // Nothing listens on this port, so the check does start and fails later through the network.
    // The ftp address below is refused before a fetch begins, which gives the two kinds of
    // failure.
    TargetItemRef broken =
        AddItem("broken", "http://127.0.0.1:" + std::to_string(test::UnusedPort()) + "/");
    TargetItemRef notHttp = AddItem("not http", "ftp://t.example/");
    for (const TargetItemRef& item : items) {
        item->status = ItemStatus::NotUpdated;
        // Starting from 1 catches both mistakes: a failed check that raises the count to 2 and a
        // successful one that resets it to 0.
        item->errorCount = 1;
    }
    Open();
    Select({0, 1, 2, 3});
    // Cleared here so that the dirty flag seen after Run comes from the command and not from
    // adding the items.
    items.SetItemsDirty(false);

    Run(cmd::CheckNow);
    // A start that fails at once ends at once.
    EXPECT_EQ(notHttp->status, ItemStatus::Error);
    EXPECT_EQ(notHttp->lastCheck, kNow);
    // The reply can be handled only when the event loop runs again, so the intermediate status is
    // certain to be seen here.
    EXPECT_EQ(changed->status, ItemStatus::Checking);
    EXPECT_TRUE(items.ItemsDirty());
    EXPECT_EQ(window->widget()->list()->model()->index(0, 3).data().toString(),
              QString::fromUtf16(u"チェック中"));
    ASSERT_TRUE(WaitIdle());

    EXPECT_EQ(changed->status, ItemStatus::Updated);
    EXPECT_EQ(same->status, ItemStatus::NotUpdated);
    EXPECT_EQ(broken->status, ItemStatus::Error);
    for (const TargetItemRef& item : items) {
        EXPECT_EQ(item->lastCheck, kNow) << item->name;
        EXPECT_EQ(item->errorCount, 1) << item->name;
    }
    // Nothing was announced to the toolbars.
    EXPECT_EQ(checker->engine().PendingLevel(), 0);
    EXPECT_EQ(window->widget()->list()->model()->index(0, 3).data().toString(),
              QString::fromUtf16(u"更新"));
}

TEST_F(SettingsWindowFetchTest, InformationFetchKeepsTheStatusAnUncheckedItemBecomesNotUpdated) {
    server.On("/page", ServerScript::Ok(kPage));
    Build();
    TargetItemRef unchecked = AddItem("unchecked", server.Url("/page"));
    TargetItemRef updated = AddItem("updated", server.Url("/page"));
    // The two items fetch the same page and differ in their starting status alone: Unchecked
    // becomes NotUpdated, while Updated is put back.
    updated->status = ItemStatus::Updated;
    Open();
    Select({0, 1});

    Run(cmd::FetchInfo);
    EXPECT_EQ(unchecked->status, ItemStatus::GettingInfo);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(unchecked->status, ItemStatus::NotUpdated);
    EXPECT_EQ(updated->status, ItemStatus::Updated);
    EXPECT_EQ(unchecked->lastCheck, kNow);
    // The page as it is now is what later checks compare with.
    EXPECT_EQ(unchecked->checkState.size, kPage.size());
}

TEST_F(SettingsWindowFetchTest, ARunningCheckIsSkippedByCheckNowAndCancelledByAnInformationFetch) {
    // A path scripted as Silent takes the request and never replies, which holds the check in its
    // running state for as long as the test needs.
    server.On("/slow", ServerScript::Silent());
    Build();
    TargetItemRef item = AddItem("slow", server.Url("/slow"));
    Open();
    Select({0});
    Run(cmd::CheckNow);
    // Without this wait the check could be cancelled before its request reached the server, and
    // the count of two requests at the end would not be dependable.
    ASSERT_TRUE(server.WaitForRequests(1));
    Run(cmd::CheckNow);
    // The second CheckNow neither adds a fetch nor restarts the running one.
    EXPECT_EQ(Fetches().size(), 1u);
    EXPECT_EQ(item->status, ItemStatus::Checking);

    server.On("/slow", ServerScript::Ok(kPage));
    // The running check is cancelled first, which sets Cancelled, and then the information fetch
    // takes its place. The number of fetches therefore stays at one.
    Run(cmd::FetchInfo);
    EXPECT_EQ(item->status, ItemStatus::GettingInfo);
    EXPECT_EQ(Fetches().size(), 1u);
    ASSERT_TRUE(WaitIdle());
    // The information fetch gives back the status it started from: the cancelled check's.
    EXPECT_EQ(item->status, ItemStatus::Cancelled);
    // One request is from the cancelled check and one from the information fetch; the skipped
    // CheckNow sent none.
    EXPECT_EQ(server.Requests().size(), 2u);
}

TEST_F(SettingsWindowFetchTest, RedirectsDuringAWindowCheck) {
    struct Case {
        const char* name;
        int status;
        // With toItself the server redirects to the address just asked for; otherwise it points to
        // /new. The field replaced tells whether the item's target address is rewritten to the new
        // one.
        bool toItself;
        ItemStatus result;
        bool replaced;
    };
    const Case cases[] = {
        {"permanent", 301, false, ItemStatus::Cancelled, true},
        {"temporary", 302, false, ItemStatus::Cancelled, false},
        {"to itself", 302, true, ItemStatus::Error, false},
    };
    server.On("/new", ServerScript::Ok(kPage));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first letter of the name makes the path: "permanent" gives /moved-p, while
        // "temporary" and "to itself" both give /moved-t. The last case works because scripting a
        // path again replaces its earlier answer.
        const std::string path = std::string("/moved-") + c.name[0];
        const std::string target = server.Url(path);
        server.On(QByteArray::fromStdString(path),
                  ServerScript::Redirect(c.status, QByteArray::fromStdString(
                                                       c.toItself ? target : server.Url("/new"))));
        // The checker and the window are made in the first round and kept for the others; just the
        // item is fresh in each case.
        if (!checker) {
            Build();
        }
        items.Clear();
        TargetItemRef item = AddItem("moved", target);
        item->status = ItemStatus::NotUpdated;
        if (!window->widget()) {
            Open();
        }
        // The list was cleared and refilled directly, without the model taking part, so the row
        // count is stated before row 0 is selected.
        window->widget()->model()->SetRowCount(1);
        Select({0});
        Run(cmd::CheckNow);
        ASSERT_TRUE(WaitIdle());
        EXPECT_EQ(item->status, c.result);
        // A permanent redirect (301) stores the new address in the item, and a temporary one (302)
        // leaves the item's address as it was.
        EXPECT_EQ(item->targetUrl, c.replaced ? server.Url("/new") : target);
    }
    // The check was not continued at the new address.
    EXPECT_TRUE(server.RequestsFor("/new").empty());
}

TEST_F(SettingsWindowFetchTest, SortingDeletingAndClosingCancelRunningFetches) {
    server.On("/slow", ServerScript::Silent());
    Build();
    TargetItemRef checked = AddItem("b", server.Url("/slow"));
    TargetItemRef informed = AddItem("a", server.Url("/slow"));
    informed->status = ItemStatus::Updated;
    SettingsWindowWidget& widget = Open();
    // Row 0 is "b" with a check and row 1 is "a" with an information fetch, so one sort has to end
    // both kinds.
    Select({0});
    Run(cmd::CheckNow);
    Select({1});
    Run(cmd::FetchInfo);
    ASSERT_EQ(Fetches().size(), 2u);

    widget.SortByColumn(0);
    EXPECT_EQ(Fetches().size(), 0u);
    // A cancelled check leaves Cancelled behind, whereas a cancelled information fetch gives back
    // the status it started from, here Updated.
    EXPECT_EQ(checked->status, ItemStatus::Cancelled);
    EXPECT_EQ(informed->status, ItemStatus::Updated);

    Select({1});  // "b" after the sort
    Run(cmd::CheckNow);
    boxes.QueueAnswer(ui::IDYES);
    Run(cmd::DeleteSelected);
    EXPECT_EQ(Fetches().size(), 0u);
    // The item has left the list, but the test's own reference keeps it alive, so its status can
    // still be read.
    EXPECT_EQ(checked->status, ItemStatus::Cancelled);

    Select({0});
    Run(cmd::FetchInfo);
    // Closing has to end the fetch as well, and again the item must not be left in GettingInfo.
    Close();
    EXPECT_EQ(informed->status, ItemStatus::Updated);
}

TEST_F(SettingsWindowFetchTest, FetchesUseTheDefaultProxyAsItIsNow) {
    // The server is scripted with a full URL because a client sends the whole address to an HTTP
    // proxy. The host is never looked up, so the made-up name does no harm.
    server.On("http://origin.example/page", ServerScript::Ok(kPage));
    Build();
    TargetItemRef item = AddItem("via proxy", "http://origin.example/page");
    Open();
    // As the global settings dialog leaves it, without saving.
    settings.values().useBrowserProxy = false;
    settings.values().proxyHost = "127.0.0.1";
    settings.values().proxyPort = server.Port();
    Select({0});
    Run(cmd::FetchInfo);
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(server.RequestsFor("http://origin.example/page").size(), 1u);
    EXPECT_EQ(item->status, ItemStatus::NotUpdated);

    // An item with its own proxy settings and no proxy server goes direct.
    server.On("/direct", ServerScript::Ok(kPage));
    item->access.Edit().useDefaultProxy = false;
    item->targetUrl = server.Url("/direct");
    Run(cmd::FetchInfo);
    ASSERT_TRUE(WaitIdle());
    // Recorded under the bare path, which is how a request looks when it goes to the server
    // directly.
    EXPECT_EQ(server.RequestsFor("/direct").size(), 1u);
}

TEST_F(SettingsWindowFetchTest, AddingAnItemRecordsItsCurrentState) {
    server.On("/new", ServerScript::Ok(kPage));
    Build();
    SettingsWindowWidget& widget = Open();

    // With onSheet unset the sheet callback answers false, yet it still records the item it was
    // shown, which lets the defaults of a new item be checked.
    Run(cmd::NewItem);  // cancelled: nothing added
    ASSERT_EQ(sheetItems.size(), 1u);
    EXPECT_TRUE(sheetItems[0].name.empty());
    EXPECT_EQ(sheetItems[0].status, ItemStatus::Unchecked);
    EXPECT_EQ(sheetItems[0].level, 1);
    EXPECT_EQ(sheetItems[0].interval, 120);
    EXPECT_EQ(sheetItems[0].checkState.checkMethods, 3);
    EXPECT_TRUE(items.empty());

    onSheet = [this](TargetItem& item) {
        item.name = "new";
        item.targetUrl = server.Url("/new");
        return true;
    };
    items.SetItemsDirty(false);
    Run(cmd::NewItem);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(widget.list()->model()->rowCount(), 1);
    EXPECT_TRUE(items.ItemsDirty());
    // The fetch starts as soon as the sheet is accepted, without a further command, to give later
    // checks something to compare with.
    EXPECT_EQ(items[0]->status, ItemStatus::GettingInfo);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(items[0]->status, ItemStatus::NotUpdated);
    EXPECT_EQ(items[0]->checkState.size, kPage.size());
}

TEST_F(SettingsWindowFetchTest, AddNewItemFromTheBrowserOpensTheWindowAndAPrefilledSheet) {
    server.On("/seen", ServerScript::Ok(kPage));
    Build();
    // This runs while the sheet counts as open, so it is the place to see the checker report 1;
    // after the call the same query must give 0.
    onSheet = [this](TargetItem&) {
        std::int32_t open = 0;
        EXPECT_EQ(checker->get_IsShowPropertySheet(&open), com::S_OK);
        EXPECT_EQ(open, 1);
        return true;
    };
    // The clock callback reads this member at each call, so changing it after Build still takes
    // effect.
    now = CalendarTime{2026, 12, 22, 13, 14, 15};
    EXPECT_EQ(checker->AddNewItem(com::Bstr(u"見たページ"),
                                  com::Bstr(text::AnsiToWide(server.Url("/seen"))),
                                  com::Bstr(u"http://open.example/")),
              com::S_OK);
    ASSERT_NE(window->widget(), nullptr);
    ASSERT_EQ(sheetItems.size(), 1u);
    EXPECT_EQ(sheetOwner, window->widget());
    EXPECT_EQ(sheetItems[0].name, Ansi(u"見たページ"));
    EXPECT_EQ(sheetItems[0].targetUrl, server.Url("/seen"));
    EXPECT_EQ(sheetItems[0].openUrl, "http://open.example/");
    // The user has just seen this page, so the item starts as NotUpdated with the present time as
    // its last check. One made through the menu starts as Unchecked.
    EXPECT_EQ(sheetItems[0].status, ItemStatus::NotUpdated);
    EXPECT_EQ(sheetItems[0].lastCheck, now);
    std::int32_t open = 1;
    EXPECT_EQ(checker->get_IsShowPropertySheet(&open), com::S_OK);
    EXPECT_EQ(open, 0);
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]->status, ItemStatus::NotUpdated);

    // Without a target URL the sheet opens empty.
    EXPECT_EQ(checker->AddNewItem(com::Bstr(u"name"), com::Bstr(u""), com::Bstr(u"")), com::S_OK);
    ASSERT_EQ(sheetItems.size(), 2u);
    EXPECT_TRUE(sheetItems[1].name.empty());
    EXPECT_EQ(sheetItems[1].status, ItemStatus::Unchecked);
}

TEST_F(SettingsWindowFetchTest, HeaderAndSourceWritesTheViewerFileOrTellsTheFailure) {
    server.On("/page", ServerScript::Ok(kPage));
    Build();
    TargetItemRef item = AddItem("page", server.Url("/page"));
    SettingsWindowWidget& widget = Open();
    Select({0});

    Run(cmd::HeaderAndSource);
    EXPECT_EQ(item->status, ItemStatus::GettingInfo);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(item->status, ItemStatus::NotUpdated);
    const QStringList files =
        QDir(QString::fromStdString(tmp.string())).entryList({QStringLiteral("Srv*.txt")});
    ASSERT_EQ(files.size(), 1);
    const std::string text = test::ReadFile(tmp / files[0].toStdString());
    // Searching backwards from position 0 can match only at the start, so a result of 0 means the
    // text begins with this line.
    EXPECT_EQ(text.rfind("URL:" + server.Url("/page") + "\r\n", 0), 0u);
    EXPECT_NE(text.find(kPage.toStdString()), std::string::npos);
    ASSERT_EQ(shell.calls().size(), 1u);
    EXPECT_EQ(boxes.count(), 0u);

    // The same item now fails to connect: the status becomes Error, a message box appears, and the
    // number of shell launches stays at one because no viewer is opened.
    item->targetUrl = "http://127.0.0.1:" + std::to_string(test::UnusedPort()) + "/gone";
    Run(cmd::HeaderAndSource);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(item->status, ItemStatus::Error);
    ASSERT_EQ(boxes.count(), 1u);
    ExpectLastBox(item->targetUrl + Ansi(u"の\nHTMLヘッダ/ソースの取得に失敗しました"),
                  Ansi(u"HTMLヘッダ/ソースの取得に失敗"), ui::MB_OK | ui::MB_ICONINFORMATION,
                  &widget);
    EXPECT_EQ(shell.calls().size(), 1u);
}

}  // namespace
}  // namespace kavo::settings
