// The checker's desktop notification: one per all-check or level announcement, naming the pages
// found updated.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "common/UserFolder.h"
#include "harness/TestEnvironment.h"
#include "harness/http/ScriptedHttpServer.h"
#include "platform/inet/UrlCache.h"
#include "platform/text/AnsiText.h"
#include "platform/ui/MessageBoxRecorder.h"
#include "platform/ui/Services.h"
#include "server/engine/OskelSettings.h"
#include "server/engine/SearchHistory.h"
#include "server/engine/TargetDataFile.h"
#include "server/engine/UpdateChecker.h"

namespace kavo::engine {
namespace {

namespace fs = std::filesystem;
using com::ComPtr;
using test::ServerScript;
using test::WriteFile;

const char kTemplate[] = "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<oskel/>\n";

struct Notice {
    std::string summary, body;
    std::function<void()> onOpen;
};

// Shows nothing on the desktop. It keeps the action as well as the texts, so a test can call
// onOpen as if the user had chosen the notice.
class RecordingNotifier final : public DesktopNotifier {
  public:
    void Notify(const std::string& summary, const std::string& body,
                std::function<void()> onOpen) override {
        notices.push_back({summary, body, std::move(onOpen)});
    }
    std::vector<Notice> notices;
};

// Runs a real UpdateChecker against a local scripted server and temporary folders, while the
// notifier and the shell only record. A test calls Make, adds pages, starts the engine and then
// drives it with RunChecks.
class UpdateNotificationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(program / "Default");
        for (std::string_view name : common::kDefaultFiles) {
            WriteFile(program / "Default" / name, "");
        }
        WriteFile(program / "Default" / "data.xml", kTemplate);
        WriteFile(program / "root.xml", kTemplate);
        ASSERT_TRUE(folder.Prepare());
        ASSERT_TRUE(server.Listen());
        server.SetFallback(ServerScript::Ok("a longer page"));
        // The recorder is a member of this fixture, so the service it replaces is kept here and
        // put back in TearDown before the recorder is destroyed.
        previousShell = ui::SetShellService(&shell);
    }
    void TearDown() override {
        // The checker goes first, while the shell recorder, the notifier and the address cache it
        // was given by pointer still exist.
        checker = nullptr;
        ui::SetShellService(previousShell);
    }

    void Make() {
        UpdateCheckerContext context{
            items, settings, dataFile, history, urlCache, folder.Folder() / "AllowUrl.txt", tmp};
        // An hour between ticks keeps the engine's own timer out of the test, so the calls to Tick
        // in RunChecks set the pace.
        context.engine.tickInterval = std::chrono::hours(1);
        context.engine.connected = [] { return true; };
        context.engine.addressCache = &addresses;
        context.notifier = &notifier;
        checker = com::MakeComObject<UpdateChecker>(std::move(context));
    }

    // Items whose check finds them changed (size 3 before, 13 now).
    void AddPages(int count) {
        for (int i = 0; i < count; ++i) {
            TargetItemRef item = MakeTargetItem();
            // Item names are stored as ANSI text, while the notices are compared as UTF-8. The
            // number makes each name unique, so a name in a notice leads back to one item.
            item->name = text::FromUtf8("ページ" + std::to_string(i + 1));
            item->targetUrl = server.Url("/" + std::to_string(i));
            item->openUrl = i == 0 ? "http://open.example/first" : "";
            item->checkState.checkMethods = kCheckContentLength;
            item->checkState.size = 3;
            item->interval = 0;
            items.Append(item);
        }
    }

    // Ticks, each time until the checks it started ended, until no item waits for its check and
    // `idleTicks` more ticks went by.
    void RunChecks(int idleTicks) {
        CheckEngine& engine = checker->engine();
        const auto busy = [&] {
            for (std::size_t i = 0; i < CheckEngine::kSlotCount; ++i) {
                if (engine.slot(i).busy) {
                    return true;
                }
            }
            return false;
        };
        // Only ticks that leave no item Unchecked use up idleTicks, so more pages simply take more
        // rounds. The limit of 200 ends the loop even if an item never leaves that state.
        for (int i = 0; i < 200 && idleTicks > 0; ++i) {
            engine.Tick();
            QElapsedTimer timer;
            timer.start();
            // The checks finish through Qt events, so the wait has to process them; a plain sleep
            // would leave the slots busy. Each tick gets at most 10 seconds.
            while (busy() && timer.elapsed() < 10000) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            }
            // A fatal assertion leaves only this function; the calling test continues with its own
            // checks.
            ASSERT_FALSE(busy());
            const bool waiting = std::any_of(
                items.begin(), items.end(),
                [](const TargetItemRef& item) { return item->status == ItemStatus::Unchecked; });
            if (!waiting) {
                --idleTicks;
            }
        }
    }

    // The declaration order matters: folder and dataFile are built from program, and settings from
    // folder, items and dataFile, so each must come after what it uses.
    fs::path program = test::MakeTempDir("program");
    common::UserFolder folder{common::UserFolderContext{program, "taro", test::MakeTempDir("exe")}};
    fs::path tmp = test::MakeTempDir("Tmp");
    ItemList items;
    ui::MessageBoxRecorder boxes;
    TargetDataFile dataFile{boxes, program / "root.xml", 9 * 3600};
    OskelSettings settings{{folder, items, dataFile, [] { return std::nullopt; }}};
    SearchHistory history{[this] { return folder.GeneralSettingsFile(); }};
    inet::UrlCache urlCache{test::MakeTempDir("cache")};
    AddressCache addresses;
    test::ScriptedHttpServer server;
    RecordingNotifier notifier;
    ui::ShellRecorder shell;
    ui::ShellService* previousShell = nullptr;
    ComPtr<UpdateChecker> checker;
};

TEST_F(UpdateNotificationTest, AnAllCheckRaisesOneNoticeNamingFiveAndCountingTheRest) {
    Make();
    AddPages(7);
    checker->engine().Start(true);
    RunChecks(3);  // the completion, then the level announcement it holds back
    ASSERT_EQ(notifier.notices.size(), 1u);
    const Notice& notice = notifier.notices[0];
    EXPECT_EQ(notice.summary, "ページが更新されました (7件)");
    // The slots finish in any order; five names, then the rest counted.
    EXPECT_EQ(std::count(notice.body.begin(), notice.body.end(), '\n'), 5);
    EXPECT_TRUE(notice.body.ends_with("\nほか2件")) << notice.body;

    // The action opens the first page named.
    const std::string first = text::FromUtf8(notice.body.substr(0, notice.body.find('\n')));
    // Which page comes first depends on the order in which the checks ended, so the expected URL
    // is looked up from the name instead of being fixed.
    const auto named = std::find_if(items.begin(), items.end(),
                                    [&](const TargetItemRef& item) { return item->name == first; });
    ASSERT_NE(named, items.end());
    ASSERT_TRUE(notice.onOpen);
    notice.onOpen();
    ASSERT_EQ(shell.calls().size(), 1u);
    EXPECT_EQ(shell.calls()[0].target, (*named)->UrlToOpen());
}

TEST_F(UpdateNotificationTest, ALevelAnnouncementRaisesOneNoticeAndTheSettingSilencesIt) {
    Make();
    AddPages(1);
    checker->engine().Start(false);
    RunChecks(2);
    ASSERT_EQ(notifier.notices.size(), 1u);
    // With a single page the body is just its name, without a newline or a count of others.
    EXPECT_EQ(notifier.notices[0].body, "ページ1");
    notifier.notices[0].onOpen();
    EXPECT_EQ(shell.calls().at(0).target, "http://open.example/first");

    settings.values().notify = false;
    // This body has 12 bytes where the last one had 13, so the length differs again and the page
    // counts as changed.
    server.SetFallback(ServerScript::Ok("another page"));
    // Setting the item back to Unchecked is enough to have it checked again on a later tick,
    // without another Start.
    items[0]->status = ItemStatus::Unchecked;
    RunChecks(2);
    // The item must reach Updated again; otherwise the unchanged notice count could just mean that
    // no check ran.
    EXPECT_EQ(items[0]->status, ItemStatus::Updated);
    EXPECT_EQ(notifier.notices.size(), 1u);
}

}  // namespace
}  // namespace kavo::engine
