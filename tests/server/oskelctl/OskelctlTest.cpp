/*
 * Drives the oskelctl command line in process through RunOskelctl and compares exit code, standard
 * output and standard error. The fixture builds a temporary program folder, an item list and a
 * real UpdateChecker, and a connect hook hands that checker to the commands. A test can therefore
 * look at the printed text and also at the items, settings and engine behind it. Folder contents
 * must exist before Prepare, and the checker is made after the objects it is given. State carries
 * over from one Run to the next within a test, so the order of commands matters.
 */
#include "server/oskelctl/Oskelctl.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "common/UserFolder.h"
#include "harness/TestEnvironment.h"
#include "platform/inet/UrlCache.h"
#include "platform/text/AnsiText.h"
#include "platform/ui/MessageBoxRecorder.h"
#include "server/engine/AddressCache.h"
#include "server/engine/OskelSettings.h"
#include "server/engine/SearchHistory.h"
#include "server/engine/TargetDataFile.h"
#include "server/engine/UpdateChecker.h"

namespace kavo::oskelctl {
namespace {

namespace fs = std::filesystem;
using com::ComPtr;
using engine::ItemStatus;
using test::MakeTempDir;
using test::WriteFile;

// Pure ASCII, so the bytes agree with the declared Shift_JIS although this source is UTF-8.
const char kTemplate[] = "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<oskel/>\n";

// The code starts at -1, which none of the tests expect (they expect 0, 1 or 2), so a code that
// was not filled in cannot pass for a result.
struct Output {
    int code = -1;
    std::string out;
    std::string err;
};

// A real checker over items of the test's own; oskelctl reaches it as any client would reach
// the checker of the server process.
class OskelctlTest : public ::testing::Test {
  protected:
    // The template files have to be in place before Prepare, and Prepare has to succeed before
    // folder.Folder() is used for the checker's context.
    void SetUp() override {
        fs::create_directories(program / "Default");
        for (std::string_view name : common::kDefaultFiles) {
            WriteFile(program / "Default" / name, "");
        }
        WriteFile(program / "Default" / "data.xml", kTemplate);
        WriteFile(program / "root.xml", kTemplate);
        // A fatal failure here makes GoogleTest skip the test body but still run TearDown, where
        // checker is then simply null.
        ASSERT_TRUE(folder.Prepare());

        // This local hides the fixture member of the same name, which is why the two hooks further
        // down are set through this->context.
        engine::UpdateCheckerContext context{
            items, settings, dataFile, history, urlCache, folder.Folder() / "AllowUrl.txt", tmp};
        // A short tick lets a run started by check-all end quickly, so waiting tests stay fast.
        context.engine.tickInterval = std::chrono::milliseconds(10);
        context.engine.connected = [] { return false; };  // checks end at once, cancelled
        context.engine.addressCache = &addresses;
        checker = com::MakeComObject<engine::UpdateChecker>(std::move(context));

        // connectResult is read at the time of the call, so a test can make connecting fail after
        // SetUp by changing the member. On failure the out pointer is left untouched.
        this->context.connect = [this](ComPtr<IUpdateChecker>* out) {
            if (com::FAILED(connectResult)) {
                return connectResult;
            }
            *out = ComPtr<IUpdateChecker>(checker.Get());
            return com::S_OK;
        };
        // Counts the calls and answers with monitorAnswers, which a test may flip between two
        // commands.
        this->context.endSession = [this] {
            ++endSessions;
            return monitorAnswers;
        };
    }
    // Drops the fixture's reference while the items, settings and caches given to the checker are
    // all still alive.
    void TearDown() override { checker = nullptr; }

    // Appends an item and returns the reference that the list shares, so a test may go on changing
    // fields such as reason or checkMethods and the commands will see the change.
    engine::TargetItemRef AddItem(const std::string& utf8Name, ItemStatus status,
                                  std::int32_t level, const std::string& openUrl = {}) {
        engine::TargetItemRef item = engine::MakeTargetItem();
        item->name = text::FromUtf8(utf8Name);
        item->targetUrl = "http://t.example/" + std::to_string(items.size());
        item->openUrl = openUrl;
        item->status = status;
        item->level = level;
        items.Append(item);
        return item;
    }

    // Takes the arguments without a program name. The streams are new for each call, but the
    // context is the fixture's, so effects of earlier commands remain.
    Output Run(std::vector<std::string> args) {
        std::ostringstream out;
        std::ostringstream err;
        Output o;
        o.code = RunOskelctl(args, context, out, err);
        o.out = out.str();
        o.err = err.str();
        return o;
    }

    // Members are initialised in declaration order, and later ones use earlier ones: program comes
    // before folder and dataFile, boxes before dataFile, and folder, items and dataFile before
    // settings. Keep that order when adding members.
    fs::path program = MakeTempDir("program");
    common::UserFolder folder{common::UserFolderContext{program, "taro", MakeTempDir("exe")}};
    fs::path tmp = MakeTempDir("Tmp");
    engine::ItemList items;
    ui::MessageBoxRecorder boxes;
    engine::TargetDataFile dataFile{boxes, program / "root.xml", 9 * 3600};
    engine::OskelSettings settings{{folder, items, dataFile, [] { return std::nullopt; }}};
    // Given as a callable rather than a path, because folder is prepared later, in SetUp.
    engine::SearchHistory history{[this] { return folder.GeneralSettingsFile(); }};
    inet::UrlCache urlCache{MakeTempDir("cache")};
    engine::AddressCache addresses;
    ComPtr<engine::UpdateChecker> checker;
    OskelctlContext context;
    // A failure code stored here is what the connect hook returns to the command.
    com::HRESULT connectResult = com::S_OK;
    int endSessions = 0;
    bool monitorAnswers = true;
};

// The columns are status, level, name and address, so Updated prints as 0 and Error as 5. The
// second item has no openUrl and its line falls back to the target address, numbered 1 because one
// item was already in the list.
TEST_F(OskelctlTest, ItemsPrintsOneTabSeparatedUtf8LinePerItem) {
    AddItem("日記", ItemStatus::Updated, 2, "http://diary.example/open");
    AddItem("plain", ItemStatus::Error, 0);
    const Output o = Run({"items"});
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.out,
              "0\t2\t日記\thttp://diary.example/open\n"
              "5\t0\tplain\thttp://t.example/1\n");
    EXPECT_EQ(o.err, "");
}

// No items is a success with empty output, not an error, so a script can read the result without a
// special case.
TEST_F(OskelctlTest, ItemsOfAnEmptyListPrintNothing) {
    const Output o = Run({"items"});
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(o.out, "");
}

// Two of the three items are Updated, which gives UpdateItemCount=2. The check command returns
// while its run is still going, so the following status still sees IsChecking=1 until stop ends
// it.
TEST_F(OskelctlTest, StatusCheckAndStop) {
    AddItem("a", ItemStatus::Updated, 1);
    AddItem("b", ItemStatus::Updated, 2);
    AddItem("c", ItemStatus::NotUpdated, 0);
    Output o = Run({"status"});
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(o.out, "IsChecking=0\nIsAllChecking=0\nUpdateItemCount=2\nDisplayStatus=2\n");

    EXPECT_EQ(Run({"check"}).code, 0);
    EXPECT_TRUE(checker->engine().IsChecking());
    // "IsChecking=1\n" is 13 characters long; the later lines are left out of the comparison.
    EXPECT_EQ(Run({"status"}).out.substr(0, 13), "IsChecking=1\n");
    EXPECT_EQ(Run({"stop"}).code, 0);
    EXPECT_FALSE(checker->engine().IsChecking());
}

// AddItem leaves the list dirty. The command has to write it out before printing the path, or a
// reader of that path would miss the new item; finding the item's address in the file shows that
// it did.
TEST_F(OskelctlTest, StatusFileSavesChangedItemsFirst) {
    AddItem("a", ItemStatus::Updated, 1);
    ASSERT_TRUE(items.ItemsDirty());
    const Output o = Run({"status-file"});
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.out, folder.DataFile().string() + "\n");
    EXPECT_NE(test::ReadFile(folder.DataFile()).find("http://t.example/0"), std::string::npos);
}

// Both items start as Updated, but the run turns the first into Cancelled, so the count printed at
// the end is 1. A count taken before the run ended would be 2.
TEST_F(OskelctlTest, CheckAllWaitsForTheCompletionEventAndPrintsTheUpdatedCount) {
    AddItem("checked", ItemStatus::Updated, 1);  // offline: cancelled by the run
    engine::TargetItemRef manual = AddItem("manual", ItemStatus::Updated, 0);
    manual->checkState.checkMethods = 0;  // never checked: stays updated
    const Output o = Run({"check-all", "--wait", "20"});
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.out, "1\n");
    EXPECT_EQ(items[0]->status, ItemStatus::Cancelled);
    // The sink is gone again.
    EXPECT_EQ(checker->SendKavoEvent(1, 7), com::S_OK);
}

// Running out of time gives exit code 1 with a message on standard error, and no count is printed.
// The option is also accepted in its "=" form here, while the test above passes the number as a
// separate argument.
TEST_F(OskelctlTest, CheckAllTimesOutWithExitOne) {
    AddItem("a", ItemStatus::Unchecked, 1);
    checker->engine().Stop();
    // Not a single tick fits into no time at all.
    const Output o = Run({"check-all", "--wait=0"});
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_NE(o.err.find("did not end"), std::string::npos);
}

// The hook's answer decides the exit code: true gives 0, false gives 1 with a message.
TEST_F(OskelctlTest, EndSessionAsksTheMonitorWindow) {
    EXPECT_EQ(Run({"end-session"}).code, 0);
    EXPECT_EQ(endSessions, 1);
    monitorAnswers = false;
    const Output o = Run({"end-session"});
    EXPECT_EQ(o.code, 1);
    EXPECT_NE(o.err.find("end-of-session"), std::string::npos);
}

// The message carries the code from connect in hexadecimal; 0x80040154 is the value of
// REGDB_E_CLASSNOTREG. Standard output stays empty, so a failure cannot be taken for a result.
TEST_F(OskelctlTest, UnreachableCheckerIsAnErrorOnStderr) {
    connectResult = com::REGDB_E_CLASSNOTREG;
    for (const char* command : {"items", "check-all", "check", "stop", "status", "status-file"}) {
        const Output o = Run({command});
        EXPECT_EQ(o.code, 1) << command;
        EXPECT_EQ(o.out, "") << command;
        EXPECT_NE(o.err.find("cannot reach the update checker (0x80040154)"), std::string::npos)
            << command;
    }
}

// The name becomes part of the generated test's name, so it must be unique and made of letters,
// digits or underscores.
struct UsageCase {
    const char* name;
    std::vector<std::string> args;
};

class OskelctlUsageTest : public OskelctlTest, public ::testing::WithParamInterface<UsageCase> {};

// Exit code 2 is kept for a malformed command line and 1 for a command that failed. Getting 2
// although connect would fail shows that the arguments are judged first.
TEST_P(OskelctlUsageTest, WrongCommandLinesExitTwoWithoutCallingTheChecker) {
    connectResult = com::E_UNEXPECTED;  // a call would show up as exit code 1
    const Output o = Run(GetParam().args);
    EXPECT_EQ(o.code, 2);
    EXPECT_EQ(o.out, "");
    EXPECT_FALSE(o.err.empty());
}

// NegativeWait marks the lower limit of the number: --wait=0 is accepted by the time-out test,
// --wait=-1 is not.
INSTANTIATE_TEST_SUITE_P(
    Cases, OskelctlUsageTest,
    ::testing::Values(UsageCase{"NoCommand", {}}, UsageCase{"UnknownCommand", {"frobnicate"}},
                      UsageCase{"ExtraArgument", {"status", "now"}},
                      UsageCase{"WaitWithoutNumber", {"check-all", "--wait"}},
                      UsageCase{"WaitNotANumber", {"check-all", "--wait", "soon"}},
                      UsageCase{"NegativeWait", {"check-all", "--wait=-1"}},
                      UsageCase{"UnknownOption", {"check-all", "--fast"}}),
    [](const ::testing::TestParamInfo<UsageCase>& info) { return info.param.name; });

// Asked-for help is a result, with exit code 0, unlike the usage errors above, which write to
// standard error and exit with 2.
TEST_F(OskelctlTest, HelpGoesToStandardOutput) {
    const Output o = Run({"--help"});
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(o.out, UsageText());
}

// A settings window that only notes being shown.
class ShownWindow final : public engine::SettingsWindowSeam {
  public:
    // The flag set here is what IsSettingsWindowShown reports back, so the settings command itself
    // brings about the state in which add and remove are refused.
    void ShowSettingsWindow() override { shown = true; }
    void OpenNewItemSheet(const std::optional<engine::NewItemFields>&) override {}
    bool IsSettingsWindowShown() const override { return shown; }
    bool IsPropertySheetShown() const override { return false; }
    bool shown = false;
};

// One long sequence in which each step builds on the list left by the step before; moving a step
// changes the indexes and sizes expected later.
TEST_F(OskelctlTest, AddRemoveAndOpenWorkOnSingleItems) {
    std::vector<std::string> opened;
    // Records the address instead of starting a browser, and reports success.
    context.openUrl = [&](const std::string& url) {
        opened.push_back(url);
        return true;
    };
    EXPECT_EQ(Run({"add", "http://new.example/", "新しい"}).code, 0);
    // Without a name argument the address serves as the name.
    EXPECT_EQ(Run({"add", "http://bare.example/"}).code, 0);
    ASSERT_EQ(items.size(), 2u);
    // The property sheet's defaults for a new item.
    engine::TargetItem expected = *engine::MakeTargetItem();
    // Arguments arrive as UTF-8 but item names are kept in the program's own encoding, so the
    // expected name is converted too.
    expected.name = text::FromUtf8("新しい");
    expected.targetUrl = "http://new.example/";
    // Compares the whole item, which shows that add changes nothing but the name and the target
    // address.
    EXPECT_EQ(*items[0], expected);
    EXPECT_EQ(items[1]->name, "http://bare.example/");
    EXPECT_TRUE(items.ItemsDirty());

    // Addresses no check fetches, and https while it is off.
    for (const char* url : {"ftp://new.example/", "new.example", "https://new.example/"}) {
        // The command line is well formed, so a refused address gives exit code 1 and not the
        // usage code 2.
        const Output o = Run({"add", url});
        EXPECT_EQ(o.code, 1) << url;
        EXPECT_FALSE(o.err.empty()) << url;
    }
    EXPECT_NE(Run({"add", "https://new.example/"}).err.find("https"), std::string::npos);
    // Changed in place, and the next Run already goes by it.
    settings.values().checkHttps = true;
    EXPECT_EQ(Run({"add", "https://secure.example/", "s"}).code, 0);
    // Two earlier items plus the https one: the refused addresses left nothing in the list.
    EXPECT_EQ(items.size(), 3u);

    // With openUrl set, open uses it rather than targetUrl, and afterwards marks the item as read
    // by moving it from Updated to NotUpdated.
    items[0]->status = ItemStatus::Updated;
    items[0]->openUrl = "http://new.example/open";
    EXPECT_EQ(Run({"open", "新しい"}).code, 0);
    EXPECT_EQ(opened, std::vector<std::string>{"http://new.example/open"});
    EXPECT_EQ(items[0]->status, ItemStatus::NotUpdated);
    EXPECT_EQ(items[0]->reason.kind, engine::ReasonKind::Opened);
    EXPECT_EQ(Run({"open", "nobody"}).code, 1);

    // After the removal the second item moves up to index 0, and removing the same name again
    // fails because nothing matches.
    EXPECT_EQ(Run({"remove", "新しい"}).code, 0);
    EXPECT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]->name, "http://bare.example/");
    EXPECT_EQ(Run({"remove", "新しい"}).code, 1);

    // While the settings window edits the list, it alone changes it.
    ShownWindow window;
    checker->SetSettingsWindow(&window);
    EXPECT_EQ(Run({"settings"}).code, 0);
    EXPECT_TRUE(window.shown);
    EXPECT_EQ(Run({"add", "http://late.example/"}).code, 1);
    // An item named "s" does exist, so the failure comes from the open window and not from an
    // unknown name.
    EXPECT_EQ(Run({"remove", "s"}).code, 1);
    EXPECT_EQ(items.size(), 2u);
    // The window is a local object while the checker lives until TearDown, so the pointer is taken
    // back before the window goes out of scope.
    checker->SetSettingsWindow(nullptr);
}

TEST_F(OskelctlTest, ItemsWhyAndJsonCarryTheReasonOfEachItem) {
    engine::TargetItemRef changed = AddItem("日記", ItemStatus::Updated, 2);
    // The two escaped bytes are the arrow in CP932; the expected output below has the same arrow
    // in UTF-8, so the detail text is converted on printing.
    changed->reason = {engine::ReasonKind::Size, "3 \x81\xa8 4"};
    changed->lastCheck = {2026, 12, 24, 12, 2, 3};
    engine::TargetItemRef quoted = AddItem("a \"b\"\\", ItemStatus::Error, 0);
    quoted->reason = {engine::ReasonKind::HttpStatus, "HTTP/1.0 404 Not Found"};
    AddItem("new", ItemStatus::Unchecked, 1);

    const Output why = Run({"items", "--why"});
    EXPECT_EQ(why.code, 0) << why.err;
    // Two columns follow the address, the reason's key and its text. An item without a reason
    // prints "none" and an empty text, so its line ends in a tab and the number of columns stays
    // the same.
    EXPECT_EQ(why.out,
              "0\t2\t日記\thttp://t.example/0\tsize\tファイルサイズが変わりました (3 → 4 バイト)\n"
              "5\t0\ta \"b\"\\\thttp://t.example/1\thttp-status\t"
              "サーバーがエラーを返しました (HTTP/1.0 404 Not Found)\n"
              "1\t1\tnew\thttp://t.example/2\tnone\t\n");

    const Output json = Run({"items", "--json"});
    EXPECT_EQ(json.code, 0) << json.err;
    // The search text stops after the T, so the time of day is not compared.
    EXPECT_NE(json.out.find("{\"name\": \"日記\", \"status\": 0, \"level\": 2, \"openUrl\": "
                            "\"http://t.example/0\", \"lastChecked\": \"2026-12-24T"),
              std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find("\"name\": \"a \\\"b\\\"\\\\\""), std::string::npos) << json.out;
    // The last object is followed directly by the closing bracket, with no comma, as JSON
    // requires.
    EXPECT_NE(json.out.find("\"reason\": \"none\", \"reasonText\": \"\"}\n]\n"), std::string::npos);
    EXPECT_EQ(json.out.front(), '[');

    EXPECT_EQ(Run({"items", "--fast"}).code, 2);
}

}  // namespace
}  // namespace kavo::oskelctl
