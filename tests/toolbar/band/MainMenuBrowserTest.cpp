// The main menu of a toolbar in a real browser window: its items show the browser's real
// settings, and its switches change what pages can do and what the browser sends.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QToolButton>

#include <QCursor>
#include <filesystem>

#include "platform/browser/BrowserSettings.h"
#include "platform/browser/BrowserWindow.h"
#include "platform/com/IgnoreFailure.h"
#include "platform/profile/Profile.h"
#include "platform/registry/Registry.h"
#include "platform/text/AnsiText.h"
#include "platform/ui/MessageBoxRecorder.h"
#include "platform/ui/Services.h"
#include "server/engine/SettingsWindowSeam.h"
#include "server/engine/UpdateChecker.h"
#include "tests/toolbar/band/ToolBarInBrowser.h"
#include "toolbar/band/BrowserSwitches.h"
#include "toolbar/band/Menu207.h"
#include "toolbar/band/TovelProcess.h"

namespace kavo::tovel {
namespace {

using test::WaitUntil;
namespace cmd = command;

// The title tells whether scripts ran: it is "static" as the markup gives it and becomes "ran"
// once the script has been executed.
const QByteArray kScriptPage =
    "<html><head><title>static</title></head><body>"
    "<script>document.title = 'ran'</script>body</body></html>";

// The Internet zone as the browser ships: every switch on, Japanese first.
void ResetBrowserSettings() {
    // These settings are not part of a toolbar or its settings file, so a test that changes them
    // would pass the change on to the next one. The fixture therefore calls this both before and
    // after a test.
    WriteZoneStates(ZoneStates{true, true, true, true, true}, browser::BrowserMajorVersion());
    EXPECT_TRUE(SetPreferredLanguage(true)) << "the browser's language setting";
}

class MainMenuBrowserTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetBrowserSettings();
        t_.Page("/script", kScriptPage);
        t_.Page("/a",
                "<html><head><title>A</title></head><body>"
                "<a id=next href='/b'>next</a> <a id=far href='/c'>c</a></body></html>");
        t_.Page("/b", "<html><head><title>B</title></head><body>b</body></html>");
        t_.Page("/c", "<html><head><title>C</title></head><body>c</body></html>");
    }
    // Runs while t_ still exists, as gtest destroys the fixture's members after TearDown.
    void TearDown() override { ResetBrowserSettings(); }

    test::ToolBarInBrowser t_;
};

// A command that is not in the menu counts as unchecked, which spares the callers a null check.
bool Checked(QMenu& menu, std::uint32_t command) {
    QAction* action = FindCommand(menu, command);
    return action != nullptr && action->isChecked();
}

TEST_F(MainMenuBrowserTest, StatusButtonOpensTheMenuWithTheBrowsersRealSettings) {
    // The settings are changed before the toolbar exists, so what the menu shows has been read
    // from the browser and the settings file and not remembered from an earlier choice. Each
    // differs from what ResetBrowserSettings leaves, or, for the sort order, is written here.
    ASSERT_TRUE(browser::SetZonePolicy(browser::kInternetZone, browser::URLACTION_SCRIPT_RUN,
                                       browser::URLPOLICY_DISALLOW));
    ASSERT_TRUE(browser::SetPrivacyTemplate(browser::kInternetZone,
                                            browser::PrivacyType::FirstParty,
                                            browser::PRIVACY_TEMPLATE_NO_COOKIES));
    ASSERT_TRUE(SetPreferredLanguage(false));
    ASSERT_TRUE(profile::WriteInt(t_.SettingsFile(), "ComboBox", "Sort", 4));
    ASSERT_TRUE(t_.Open("/a"));
    ASSERT_GT(browser::BrowserMajorVersion(), 5) << "the browser installs its version";

    // Goes through the real button. The menu may open a little after the click, hence the wait for
    // OpenMenu to give one.
    QTest::mouseClick(t_.ToolBar().StatusButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return t_.ToolBar().Menu().OpenMenu() != nullptr; }));
    QMenu& menu = *t_.ToolBar().Menu().OpenMenu();
    EXPECT_EQ(menu.actions().size(), 19);
    EXPECT_FALSE(Checked(menu, cmd::kScripts));
    EXPECT_TRUE(Checked(menu, cmd::kActiveX));
    EXPECT_TRUE(Checked(menu, cmd::kJava));
    EXPECT_EQ(FindCommand(menu, cmd::kCookies)->text(), QStringLiteral("FirstPartyCookie"));
    // Unchecked because the first-party template was set to no cookies above.
    EXPECT_FALSE(Checked(menu, cmd::kCookies));
    EXPECT_EQ(FindCommand(menu, cmd::kSessionCookies)->text(), QStringLiteral("ThirdPartyCookie"));
    EXPECT_FALSE(FindCommand(menu, cmd::kSessionCookies)->isEnabled());
    EXPECT_TRUE(Checked(menu, cmd::kReferer));
    EXPECT_TRUE(Checked(menu, cmd::kEnglish));
    EXPECT_FALSE(Checked(menu, cmd::kJapanese));
    // Sort = 4 in the settings file is this item. Choosing kSortNone below turns the toolbar's
    // value into 0 while the file keeps its 4.
    EXPECT_TRUE(Checked(menu, cmd::kSortUpdatedNewest));
    EXPECT_FALSE(Checked(menu, cmd::kSortNone));
    EXPECT_TRUE(Checked(menu, cmd::kComboAllItems));
    EXPECT_TRUE(Checked(menu, cmd::kReloadAfterChange));
    EXPECT_FALSE(Checked(menu, cmd::kGestures));
    EXPECT_FALSE(Checked(menu, cmd::kWindowListBar));
    EXPECT_TRUE(Checked(menu, cmd::kUseChecker));
    EXPECT_FALSE(FindCommand(menu, cmd::kNoFilters)->isEnabled());

    // A choice arrives as the menu command.
    FindCommand(menu, cmd::kSortNone)->trigger();
    ASSERT_TRUE(WaitUntil([&] { return t_.ToolBar().Settings().comboSort == 0; }));
    EXPECT_EQ(profile::GetInt(t_.SettingsFile(), "ComboBox", "Sort", -1), 4) << "only save writes";
    menu.close();
}

TEST_F(MainMenuBrowserTest, ScriptSwitchDecidesWhetherThePageScriptRuns) {
    ASSERT_TRUE(t_.Open("/script"));
    ASSERT_TRUE(WaitUntil([&] { return t_.Title() == QStringLiteral("ran"); }));
    // Off: the page is reloaded (reload after change is on) and its script stays still.
    ASSERT_TRUE(t_.WaitForPage([&] { t_.Choose(cmd::kScripts); }));
    EXPECT_EQ(browser::GetZonePolicy(browser::kInternetZone, browser::URLACTION_SCRIPT_RUN),
              browser::URLPOLICY_DISALLOW);
    EXPECT_EQ(t_.Title(), QStringLiteral("static"));
    // All on: scripts run again.
    ASSERT_TRUE(t_.WaitForPage([&] { t_.Choose(cmd::kAllOn); }));
    ASSERT_TRUE(WaitUntil([&] { return t_.Title() == QStringLiteral("ran"); }));
    // Choosing all on also writes the Referer setting without a save. The default of -1 would show
    // up if the key were missing.
    EXPECT_EQ(profile::GetInt(t_.SettingsFile(), "General", "Referer", -1), 1);
}

TEST_F(MainMenuBrowserTest, AllOnWithEverythingOnReloadsNothing) {
    ASSERT_TRUE(t_.Open("/a"));
    int navigations = 0;
    // Counts the events of handler 2 and ignores the others, from after the first page has been
    // opened.
    QObject::connect(&t_.ToolBar(), &CKavoToolBar::browserEvent, &t_.ToolBar(),
                     [&](int handler, const QString&) { navigations += handler == 2 ? 1 : 0; });
    t_.Choose(cmd::kAllOn);
    // SetUp has already turned every switch on, so the choice finds nothing to change. An absence
    // cannot be waited for, so the test watches for 300 ms.
    EXPECT_TRUE(test::StaysFalse([&] { return navigations != 0; }, 300));
    EXPECT_EQ(navigations, 0);
}

TEST_F(MainMenuBrowserTest, PreferredLanguageReachesTheRequestHeaders) {
    ASSERT_TRUE(t_.Open("/a"));
    // Takes the header from the latest request for the path. A path without requests, or a request
    // without the header, gives an empty value, which then fails the check of its first letters.
    const auto languageOf = [&](const QByteArray& path) {
        const auto requests = t_.Browser().Server().RequestsFor(path);
        return requests.empty() ? QByteArray()
                                : requests.back().Header("Accept-Language").value_or("");
    };
    // Each language is followed by a page of its own, /b and then /c, so the header read belongs
    // to a request made after that choice.
    t_.Choose(cmd::kEnglish);
    ASSERT_TRUE(t_.Browser().NavigateAndWait(t_.Window(), t_.Browser().Url("/b")));
    EXPECT_TRUE(languageOf("/b").startsWith("en")) << languageOf("/b").toStdString();
    t_.Choose(cmd::kJapanese);
    ASSERT_TRUE(t_.Browser().NavigateAndWait(t_.Window(), t_.Browser().Url("/c")));
    EXPECT_TRUE(languageOf("/c").startsWith("ja")) << languageOf("/c").toStdString();
}

TEST_F(MainMenuBrowserTest, RefererOffKeepsTheHeaderFromTheServerAndStillOpensThePage) {
    ASSERT_TRUE(t_.Open("/a"));
    // Runs the click as a script in the page and ignores its result, as the page may be replaced
    // by the very click. The callers judge by the page that follows.
    const auto click = [&](const char* id) {
        IgnoreFailure(
            t_.Evaluate(
                QStringLiteral("document.getElementById('%1').click()").arg(QLatin1String(id))),
            "the page that follows shows whether the click ran");
    };
    // With the setting still on, the header has to arrive. This shows that a click on a link sends
    // it at all, so that its absence later means something.
    ASSERT_TRUE(t_.WaitForPage([&] { click("next"); }));
    ASSERT_EQ(t_.Browser().Server().RequestsFor("/b").size(), 1u);
    EXPECT_TRUE(t_.Browser().Server().RequestsFor("/b").back().Header("Referer").has_value());

    t_.Choose(cmd::kReferer);
    EXPECT_EQ(profile::GetInt(t_.SettingsFile(), "General", "Referer", -1), 0) << "written at once";
    // The link to /c is on /a, so the test goes back there. Waiting for the title makes sure that
    // the page with the link is the one clicked.
    ASSERT_TRUE(t_.Browser().NavigateAndWait(t_.Window(), t_.Browser().Url("/a")));
    ASSERT_TRUE(WaitUntil([&] { return t_.Title() == QStringLiteral("A"); }));
    // Clicks again until the title of /c shows, with up to two seconds for each try. More than one
    // request for /c may come of this.
    ASSERT_TRUE(WaitUntil([&] {
        click("far");
        return WaitUntil([&] { return t_.Title() == QStringLiteral("C"); }, 2000);
    }));
    const auto requests = t_.Browser().Server().RequestsFor("/c");
    ASSERT_FALSE(requests.empty());
    // Looks at each recorded request and not just the last, so that a first attempt that still
    // carried the header would be found.
    for (const test::RecordedRequest& r : requests) {
        EXPECT_FALSE(r.Header("Referer").has_value()) << r.raw.toStdString();
    }
}

TEST_F(MainMenuBrowserTest, RefererOffIssuesAFormPostAgainWithItsBody) {
    t_.Page("/form",
            "<html><head><title>F</title></head><body>"
            "<form id=f method=post action='/c'><input name=word value='kana'></form>"
            "</body></html>");
    ASSERT_TRUE(t_.Open("/form"));
    t_.Choose(cmd::kReferer);
    // Submits again until the target page shows, as one attempt may come too early. The last
    // request is the one judged.
    ASSERT_TRUE(WaitUntil([&] {
        IgnoreFailure(t_.Evaluate(QStringLiteral("document.getElementById('f').submit()")),
                      "tried again until the page that follows shows");
        return WaitUntil([&] { return t_.Title() == QStringLiteral("C"); }, 2000);
    }));
    const auto requests = t_.Browser().Server().RequestsFor("/c");
    ASSERT_FALSE(requests.empty());
    // The request that reached the server last must still be a POST with the form's content type,
    // although its Referer has been taken away.
    const test::RecordedRequest& post = requests.back();
    EXPECT_EQ(post.method, "POST");
    EXPECT_FALSE(post.Header("Referer").has_value());
    EXPECT_TRUE(
        post.Header("Content-Type").value_or("").startsWith("application/x-www-form-urlencoded"));
    // The body may arrive after the headers, so the recorded request is read anew until it ends
    // with the one field of the form, name word and value kana.
    ASSERT_TRUE(WaitUntil(
        [&] { return t_.Browser().Server().RequestsFor("/c").back().raw.endsWith("word=kana"); },
        3000))
        << t_.Browser().Server().RequestsFor("/c").back().raw.toStdString();
}

// Records what the checker asks its settings window for.
class RecordingSettingsWindow final : public engine::SettingsWindowSeam {
  public:
    void ShowSettingsWindow() override {}
    // Keeps what the checker passed and opens nothing. The test can tell a call from no call
    // because fields starts out empty.
    void OpenNewItemSheet(const std::optional<engine::NewItemFields>& f) override { fields = f; }
    bool IsSettingsWindowShown() const override { return false; }
    bool IsPropertySheetShown() const override { return false; }
    std::optional<engine::NewItemFields> fields;
};

TEST_F(MainMenuBrowserTest, ThePageOrTheFrameUnderTheMouseBecomesANewItem) {
    t_.Page("/frames",
            "<html><head><title>Framed</title></head><frameset cols='200,*'>"
            "<frame src='/b'><frame src='/c'></frameset></html>");
    ASSERT_TRUE(t_.Open("/a"));
    RecordingSettingsWindow window;
    // The checker is given the address of an object on this function's stack, so it is set back to
    // null at the end of the test.
    t_.Checker().Checker().SetSettingsWindow(&window);
    // The page has no frames, so the address to watch and the address to open are the same.
    t_.Choose(cmd::kAddPageAsItem);
    ASSERT_TRUE(window.fields.has_value());
    const std::string a = t_.Browser().Url("/a").toString().toStdString();
    EXPECT_EQ(window.fields->name, "A");
    EXPECT_EQ(window.fields->targetUrl, a);
    EXPECT_EQ(window.fields->openUrl, a);

    ASSERT_TRUE(t_.Browser().NavigateAndWait(t_.Window(), t_.Browser().Url("/frames")));
    QWidget* content = t_.Window()->ContentWindow();
    ASSERT_NE(content, nullptr);
    // The first frame is 200 wide, so a point at x = 300 lies in the second one, which shows /c.
    // The item then watches the frame's address but takes its name and the address to open from
    // the page around it.
    QCursor::setPos(content->mapToGlobal(QPoint(300, 20)));
    // Emptied so that the fields of the first choice cannot pass for those of the second.
    window.fields.reset();
    t_.Choose(cmd::kAddPageAsItem);
    ASSERT_TRUE(window.fields.has_value());
    EXPECT_EQ(window.fields->name, "Framed");
    EXPECT_EQ(window.fields->targetUrl, t_.Browser().Url("/c").toString().toStdString());
    EXPECT_EQ(window.fields->openUrl, t_.Browser().Url("/frames").toString().toStdString());
    t_.Checker().Checker().SetSettingsWindow(nullptr);
}

TEST_F(MainMenuBrowserTest, SaveWritesTheSettingsAndConfirms) {
    ui::MessageBoxRecorder boxes;
    ui::MessageBoxService* previous = ui::SetMessageBoxService(&boxes);
    // A key the toolbar knows nothing about. It has to survive the save, which may therefore
    // change its own keys but not replace the file.
    ASSERT_TRUE(profile::WriteString(t_.SettingsFile(), "Script", "Mine", "kept"));
    ASSERT_TRUE(t_.Open("/a"));
    // Dialog suppression is written at once and switched for the whole process.
    t_.Choose(cmd::kKillDialog);
    EXPECT_EQ(profile::GetInt(t_.SettingsFile(), "General", "KillDialog", -1), 0);
    EXPECT_FALSE(TovelProcess().dialogSuppression.load());
    // The command is a toggle: the first choice turned suppression off in the file and in the
    // process, and this one turns it on again.
    t_.Choose(cmd::kKillDialog);
    EXPECT_TRUE(TovelProcess().dialogSuppression.load());
    // These three choices change the toolbar's own values for now. The gesture key still reads 0
    // in the file before the save and 1 after it; the filter then reads 1 and the sort order 6.
    t_.Choose(cmd::kGestures);
    t_.Choose(cmd::kComboUpdatedOnly);
    t_.Choose(cmd::kSortCheckedNewest);
    EXPECT_EQ(profile::GetInt(t_.SettingsFile(), "Mouse", "Use", -1), 0);
    t_.Choose(cmd::kSave);
    EXPECT_EQ(profile::GetInt(t_.SettingsFile(), "Mouse", "Use", -1), 1);
    EXPECT_EQ(profile::GetInt(t_.SettingsFile(), "ComboBox", "Filter", -1), 1);
    EXPECT_EQ(profile::GetInt(t_.SettingsFile(), "ComboBox", "Sort", -1), 6);
    EXPECT_EQ(profile::GetString(t_.SettingsFile(), "Script", "Mine", ""), "kept");
    ASSERT_EQ(boxes.count(), 1u);
    EXPECT_EQ(boxes.last().text, text::WideToAnsi(u"現在の設定を保存しました"));
    EXPECT_EQ(boxes.last().caption, "Tovel");
    ui::SetMessageBoxService(previous);
}

TEST_F(MainMenuBrowserTest, SaveThatCannotWriteTheSettingsSaysSo) {
    ui::MessageBoxRecorder boxes;
    ui::MessageBoxService* previous = ui::SetMessageBoxService(&boxes);
    ASSERT_TRUE(profile::WriteString(t_.SettingsFile(), "Script", "Mine", "kept"));
    ASSERT_TRUE(t_.Open("/a"));
    // A folder in the settings file's place: every write of it fails.
    const std::filesystem::path file = t_.SettingsFile();
    std::filesystem::path kept = file;
    kept += ".kept";
    // The file is renamed and not deleted, so that its content can be checked afterwards. The
    // folder takes its name just for the one save.
    std::filesystem::rename(file, kept);
    std::filesystem::create_directory(file);
    t_.Choose(cmd::kSave);
    // The real file is put back before the checks, so that a failed ASSERT cannot leave the folder
    // in its place. The folder is still empty, which remove needs in order to delete it.
    std::filesystem::remove(file);
    std::filesystem::rename(kept, file);
    ui::SetMessageBoxService(previous);
    // The failed save shows one box, with an exclamation mark instead of the confirmation.
    ASSERT_EQ(boxes.count(), 1u);
    EXPECT_EQ(boxes.last().text, text::WideToAnsi(u"現在の設定を保存できませんでした"));
    EXPECT_EQ(boxes.last().caption, "Tovel");
    EXPECT_EQ(boxes.last().flags, ui::MB_OK | ui::MB_ICONEXCLAMATION);
    // Read from the file that was moved back: the failed save has not cost it its content.
    EXPECT_EQ(profile::GetString(file, "Script", "Mine", ""), "kept");
}

}  // namespace
}  // namespace kavo::tovel
