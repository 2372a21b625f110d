// Scripts run against a real browser window: the run command's argument rules, several runs at
// once, errors with their file lines, OpenDocument on real pages, the running-script count, and
// the end of a run by EndKavoScript or by the window closing.
#include <gtest/gtest.h>

#include <QPointer>
#include <atomic>

#include "harness/TestEnvironment.h"
#include "platform/browser/BrowserObjects.h"
#include "platform/browser/BrowserWindow.h"
#include "platform/browser/WebBrowser.h"
#include "platform/profile/Profile.h"
#include "platform/text/AnsiText.h"
#include "platform/ui/MessageBoxRecorder.h"
#include "tests/platform/browser/BrowserTestSupport.h"
#include "tests/toolbar/script/ScriptTestSupport.h"
#include "toolbar/band/TovelProcess.h"
#include "toolbar/script/ScriptRunner.h"

namespace kavo::tovel {
namespace {

using kavo::test::WaitUntil;

// Runs script files by command against a real browser window. Scripts report by writing to the
// settings file, error boxes go to a recorder, and each run that ends raises ended_. Tests wait on
// that counter, since a command returns before its script has finished.
class ScriptRunnerBrowserTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = kavo::test::MakeTempDir("scripts");
        options_.scriptFolder = folder_ / "Script";
        options_.context.settingsFile = folder_ / "Tovel.ini";
        options_.context.passwordFile = folder_ / "Password.ini";
        options_.context.messages = &boxes_;
        // The counter is atomic, so the callback may come from a thread other than the test's.
        options_.ended = [this] { ++ended_; };
        browser::InstallBrowserObjects(f_.Process());
        f_.Page("/a", "<html><head><title>Page A</title></head><body>a</body></html>");
        window_ = f_.OpenAndWait(f_.Url("/a"));
        // Leaves SetUp with browser_ still empty when no window came up; TearDown checks window_
        // for the same case.
        ASSERT_NE(window_, nullptr);
        browser_ = browser::WebBrowser::Of(window_);
    }
    void TearDown() override {
        if (window_) {
            window_->close();
            // window_ is a QPointer, which turns null when the window is destroyed, so this waits
            // for its end and not just for it to be hidden.
            EXPECT_TRUE(WaitUntil([&] { return window_ == nullptr; }));
        }
        // Runs use the options, the recorder and the counter of this fixture, so they have to be
        // over before its members go.
        EXPECT_TRUE(WaitUntil([] { return TovelProcess().RunningScripts() == 0; }));
    }

    void Script(const std::string& name, const std::string& text) {
        // Adds the extension, since the commands name a script without it.
        kavo::test::WriteFile(options_.scriptFolder / (name + ".ksp"), text);
    }
    void Start(const std::string& command) {
        RunScriptCommand(command, static_cast<browser::IWebBrowser2*>(browser_.Get()), false,
                         options_);
    }
    // Starts the commands one after the other and waits for all their runs to end.
    bool RunAll(const std::vector<std::string>& commands, int timeoutMs = 20000) {
        // Taken before the first start, so a run that ends at once is counted too. With 2 runs
        // ended and 3 commands given, it waits for 5. Commands that cannot start a script are
        // counted as well, so each of them has to report its end.
        const int target = ended_ + static_cast<int>(commands.size());
        for (const std::string& c : commands) {
            Start(c);
        }
        return WaitUntil([&] { return ended_ >= target; }, timeoutMs);
    }
    std::string Out(const std::string& key) {
        // The default tells a key that was not written from one written with an empty value.
        return profile::GetString(options_.context.settingsFile, "out", key, "<none>");
    }

    kavo::test::BrowserFixture f_;
    std::filesystem::path folder_;
    ScriptRunnerOptions options_;
    ui::MessageBoxRecorder boxes_;
    std::atomic<int> ended_{0};
    QPointer<browser::BrowserWindow> window_;
    com::ComPtr<browser::WebBrowser> browser_;
};

TEST_F(ScriptRunnerBrowserTest, EachRunGetsTheArgumentOfItsOwnCommand) {
    // The argument becomes part of the key, so runs going on at once do not overwrite each other,
    // and the brackets make spaces visible.
    Script("arg", "JScript\nWriteIniStr('out', '<' + Argument + '>', 'seen');\n");
    // The first space ends the script name and the rest is the argument unchanged: two spaces
    // before x leave " x". A trailing space and no space at all both give an empty argument.
    ASSERT_TRUE(RunAll({"arg one", "arg two", "arg  x", "arg ", "arg"}));
    EXPECT_EQ(Out("<one>"), "seen");
    EXPECT_EQ(Out("<two>"), "seen");
    EXPECT_EQ(Out("< x>"), "seen");
    EXPECT_EQ(Out("<>"), "seen");
    EXPECT_EQ(boxes_.count(), 0u);
}

TEST_F(ScriptRunnerBrowserTest, ErrorsShowTheLineOfTheFile) {
    Script("syntax", "JScript\nvar = ;\n");
    Script("thrown", "JScript\r\nvar a = 1;\r\nnoSuchFunction();\r\n");
    // The two scripts run one after the other, which fixes the order of the recorded boxes.
    ASSERT_TRUE(RunAll({"syntax"}));
    ASSERT_TRUE(RunAll({"thrown"}));
    const std::vector<ui::MessageBoxRecorder::Call> calls = boxes_.calls();
    ASSERT_EQ(calls.size(), 2u);
    const QString first = text::AnsiToQString(calls[0].text);
    const QString second = text::AnsiToQString(calls[1].text);
    EXPECT_TRUE(first.startsWith(QStringLiteral("2行目でエラー発生\n\n"))) << first.toStdString();
    EXPECT_TRUE(second.startsWith(QStringLiteral("3行目でエラー発生\n\n"))) << second.toStdString();
    EXPECT_TRUE(second.contains(QStringLiteral("noSuchFunction"))) << second.toStdString();
    EXPECT_EQ(text::AnsiToQString(calls[0].caption), QStringLiteral("KavoScript実行エラー"));
    EXPECT_EQ(calls[0].flags, ui::MB_OK | ui::MB_ICONERROR);
    EXPECT_EQ(calls[0].owner, static_cast<QWidget*>(window_.data()));
}

TEST_F(ScriptRunnerBrowserTest, RunsThatCannotStartSayNothing) {
    Script("empty", "");
    Script("unknown", "VBScript\nWriteIniStr('out', 'unknown', 'ran');\n");
    // The length is given because the text begins with a zero byte, at which a plain literal would
    // end.
    Script("binary", std::string("\x00\xff\xfe\x01\n\x02\x03", 7));
    Script("onlylanguage", "JScript");
    // Lies next to the script folder, where ../outside would lead if the name were taken as a
    // path. It is a valid script, so its missing output shows that it was not run.
    kavo::test::WriteFile(folder_ / "outside.ksp",
                          "JScript\nWriteIniStr('out', 'outside', 'ran');\n");
    // The last two commands have no script name: one is empty, and the other begins with the space
    // that ends the name. RunAll returning true shows that all eight reported their end.
    ASSERT_TRUE(RunAll(
        {"missing", "empty", "unknown", "binary", "onlylanguage", "../outside", "", " arg"}));
    EXPECT_EQ(Out("unknown"), "<none>");
    EXPECT_EQ(Out("outside"), "<none>");
    EXPECT_EQ(boxes_.count(), 0u);
}

TEST_F(ScriptRunnerBrowserTest, OpenDocumentGivesTheLoadedPageOrNullAfterItsTimeOut) {
    f_.Page("/b", "<html><head><title>Page B</title></head><body><p id=x>b</p></body></html>");
    f_.Server().On("/never", kavo::test::ServerScript::Silent());
    const std::string b = f_.Url("/b").toString().toStdString();
    const std::string never = f_.Url("/never").toString().toStdString();
    // The page that never loads comes first: a load the script stops waiting for would still
    // be going on behind a later one.
    const std::string script =
        "JScript\n"
        "var n = OpenDocument(Browser, '" +
        never +
        "', 1500);\n"
        "WriteIniStr('out', 'never', String(n));\n"
        "var d = OpenDocument(Browser, '" +
        b +
        "', 15000);\n"
        "WriteIniStr('out', 'title', d == null ? 'null' : d.title);\n"
        "WriteIniStr('out', 'text', d.getElementById('x').innerText);\n"
        "var z = OpenDocument(Browser, '" +
        b +
        "', 0);\n"
        "WriteIniStr('out', 'zero', String(z));\n";
    Script("open", script);
    // Longer than the waits in the script together, 1500 + 15000 ms, so its own time-outs pass
    // before the test gives up.
    ASSERT_TRUE(RunAll({"open"}, 40000));
    EXPECT_EQ(boxes_.count(), 0u) << boxes_.last().text;
    EXPECT_EQ(Out("title"), "Page B");
    EXPECT_EQ(Out("text"), "b");
    // The same page loaded a moment before, so the null is due to the time-out of 0.
    EXPECT_EQ(Out("zero"), "null");
    EXPECT_EQ(Out("never"), "null");
}

TEST_F(ScriptRunnerBrowserTest, EndKavoScriptEndsTheRunAtOnce) {
    Script("end",
           "JScript\nWriteIniStr('out', 'a', '1');\nEndKavoScript();\nWriteIniStr('out', 'b', "
           "'1');\n");
    ASSERT_TRUE(RunAll({"end"}));
    EXPECT_EQ(Out("a"), "1");
    EXPECT_EQ(Out("b"), "<none>");
    // Ending a run this way is not shown to the user as a script error.
    EXPECT_EQ(boxes_.count(), 0u);
}

TEST_F(ScriptRunnerBrowserTest, ClosingTheWindowEndsAnEndlessRunWhileTheWindowStaysResponsive) {
    // This script sleeps and calls the browser in turn, while the next one loops without any call.
    // Closing the window has to end both kinds.
    Script("sleepy",
           "JScript\nWriteIniStr('out', 'sleepy', 'on');\nwhile (true) { Sleep(100); "
           "Browser.LocationURL; }\n");
    Script("busy", "JScript\nWriteIniStr('out', 'busy', 'on');\nfor (;;) {}\n");
    const int target = ended_ + 2;
    Start("sleepy");
    Start("busy");
    // Closing before both scripts have written their mark would test runs that had not yet begun.
    // The marks also make sure that the count of 2 below is taken while both are running.
    ASSERT_TRUE(WaitUntil([&] { return Out("sleepy") == "on" && Out("busy") == "on"; }));
    EXPECT_EQ(TovelProcess().RunningScripts(), 2);
    // The window's thread is not held: a navigation completes meanwhile.
    f_.Page("/c", "<html><head><title>C</title></head><body>c</body></html>");
    EXPECT_TRUE(f_.NavigateAndWait(window_, f_.Url("/c")));
    window_->close();
    ASSERT_TRUE(WaitUntil([&] { return ended_ >= target; }, 10000));
    EXPECT_EQ(TovelProcess().RunningScripts(), 0);
    // Runs ended by the closing window show no error box either.
    EXPECT_EQ(boxes_.count(), 0u);
}

TEST_F(ScriptRunnerBrowserTest, TheLinkListSampleWritesThePagesLinksAndOpensThem) {
    const std::filesystem::path tmp = kavo::test::MakeTempDir("tmp");
    // Set before the run starts, since the options are handed over with the command. The folder is
    // captured by value, so the callback does not depend on the local variable.
    options_.context.createChecker = [tmp](com::IDispatch** checker) {
        *checker = com::ComPtr<com::IDispatch>(com::MakeComObject<test::TmpNameChecker>(tmp).Get())
                       .Detach();
        return com::S_OK;
    };
    f_.Page("/links",
            "<html><head><title>Links</title></head><body>"
            "<a href='/one'>1</a><a href='/two'>2</a></body></html>");
    ASSERT_TRUE(f_.NavigateAndWait(window_, f_.Url("/links")));
    // The sample is copied from its own folder on each run, so the test follows the file itself
    // and not a duplicate of its text.
    kavo::test::WriteFile(
        options_.scriptFolder / "PageLinks.ksp",
        kavo::test::ReadFile(std::filesystem::path(KAVO_SAMPLE_SCRIPTS) / "PageLinks.ksp"));
    // Counted before the run, because the sample is expected to open one window more.
    const std::size_t windows = f_.Process().Windows().size();
    ASSERT_TRUE(RunAll({"PageLinks"}));
    EXPECT_EQ(boxes_.count(), 0u) << boxes_.last().text;
    const std::string page = kavo::test::ReadFile(tmp / "tmp1.html");
    EXPECT_NE(page.find("<h1>Links</h1>"), std::string::npos) << page;
    // The page has the relative links /one and /two; the list must hold them as full URLs, since
    // it is opened from a file elsewhere.
    EXPECT_NE(page.find(f_.Url("/one").toString().toStdString()), std::string::npos) << page;
    EXPECT_NE(page.find(f_.Url("/two").toString().toStdString()), std::string::npos) << page;
    EXPECT_NE(page.find("\r\n"), std::string::npos);
    // Waits instead of checking at once, as the new window may appear after the run has ended.
    EXPECT_TRUE(WaitUntil([&] { return f_.Process().Windows().size() == windows + 1; }));
}

}  // namespace
}  // namespace kavo::tovel
