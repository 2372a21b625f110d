// Script alerts and confirms as message boxes of the message-box service, and the script error
// window, from real pages.
#include "platform/browser/PageDialogs.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include "platform/browser/BrowserPage.h"
#include "platform/browser/BrowserSettings.h"
#include "platform/browser/BrowserSetup.h"
#include "platform/browser/BrowserWindow.h"
#include "platform/browser/Window.h"
#include "platform/registry/Registry.h"
#include "platform/text/AnsiText.h"
#include "platform/ui/MessageBoxRecorder.h"
#include "platform/ui/Services.h"
#include "platform/ui/WidgetBackends.h"
#include "tests/platform/browser/BrowserTestSupport.h"

namespace kavo::browser {
namespace {

using test::WaitUntil;

// Loads pages whose scripts call alert, confirm or prompt or run into an error, and checks what
// reaches the message-box recorder or the script error window. The scripts write their outcome
// into document.title, so waiting for a title shows that the script got past its dialog. SetUp
// puts the recorder in place before it builds the browser, and TearDown undoes this in the reverse
// order.
class PageDialogsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Settings written by one test, such as the switch for the error window, must not reach
        // the next.
        registry::Key::Open(registry::Hive::CurrentUser, "").DeleteTree();
        previous_ = ui::SetMessageBoxService(&boxes_);
        browser_ = std::make_unique<test::BrowserFixture>();
        InstallStandardSetup(browser_->Process());
    }
    void TearDown() override {
        // The browser goes while the recorder is still the service; only then does the earlier
        // service come back.
        browser_.reset();
        ui::SetMessageBoxService(previous_);
    }
    test::BrowserFixture& Browser() { return *browser_; }

    ui::MessageBoxRecorder boxes_;
    ui::MessageBoxService* previous_ = nullptr;
    // Held by pointer so that its life can begin after the recorder is set and end before it is
    // taken away.
    std::unique_ptr<test::BrowserFixture> browser_;
};

const std::string kCaption = "Microsoft Internet Explorer";

TEST_F(PageDialogsTest, AlertIsAnOkBoxOfTheWindowCaptionedAsTheOldBrowser) {
    // The doubled backslashes leave the escapes to the page's script, so the served bytes are
    // plain ASCII and no charset matters.
    Browser().Page("/alert",
                   "<html><body><script>"
                   "alert('\\u4fdd\\u5b58\\u3057\\u307e\\u3057\\u305f\\nline 2');"
                   "document.title = 'after';</script></body></html>");
    BrowserWindow* window = Browser().OpenAndWait(Browser().Url("/alert"));
    ASSERT_NE(window, nullptr);
    // The title is set in the statement after the alert, so it changes only once the alert has
    // returned.
    ASSERT_TRUE(WaitUntil([&] { return window->Page()->title() == QStringLiteral("after"); }));
    ASSERT_EQ(boxes_.count(), 1u);
    const ui::MessageBoxRecorder::Call call = boxes_.last();
    EXPECT_EQ(call.caption, kCaption);
    EXPECT_EQ(call.text, text::FromUtf8("保存しました\nline 2"));  // CP932, as every box gets it
    EXPECT_EQ(call.flags, ui::MB_OK | ui::MB_ICONEXCLAMATION);
    EXPECT_EQ(call.owner, window);
}

TEST_F(PageDialogsTest, ConfirmGivesThePageTheAnswer) {
    Browser().Page("/confirm",
                   "<html><body><script>"
                   "document.title = confirm('a') + ',' + confirm('b');"
                   "</script></body></html>");
    // Queued before the page opens, because its script asks while it loads. The answers are used
    // in order: OK gives true for 'a', Cancel gives false for 'b', and the title becomes
    // "true,false".
    boxes_.QueueAnswer(ui::IDOK);
    boxes_.QueueAnswer(ui::IDCANCEL);
    BrowserWindow* window = Browser().OpenAndWait(Browser().Url("/confirm"));
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return window->Page()->title() == QStringLiteral("true,false"); }));
    ASSERT_EQ(boxes_.count(), 2u);
    EXPECT_EQ(boxes_.calls()[1].text, "b");
    EXPECT_EQ(boxes_.calls()[1].caption, kCaption);
    EXPECT_EQ(boxes_.calls()[1].flags, ui::MB_OKCANCEL | ui::MB_ICONQUESTION);
}

TEST_F(PageDialogsTest, PromptAsksNobodyAndAnswersCancelled) {
    Browser().Page("/prompt",
                   "<html><body><script>"
                   "document.title = 'p:' + prompt('name?', 'x');</script></body></html>");
    BrowserWindow* window = Browser().OpenAndWait(Browser().Url("/prompt"));
    ASSERT_NE(window, nullptr);
    // A cancelled prompt returns null, which the script joins to 'p:'. The offered default 'x'
    // must not come back.
    ASSERT_TRUE(WaitUntil([&] { return window->Page()->title() == QStringLiteral("p:null"); }));
    EXPECT_EQ(boxes_.count(), 0u);
}

TEST_F(PageDialogsTest, ScriptErrorWindowOnlyWhenEveryErrorIsWanted) {
    Browser().Page("/error",
                   "<html><body><script>document.title = 'x';\n"
                   "undefinedFunction();</script></body></html>");
    BrowserWindow* window = Browser().OpenAndWait(Browser().Url("/error"));
    ASSERT_NE(window, nullptr);
    // That no window comes can only be seen by waiting, here for 300 ms.
    EXPECT_TRUE(
        test::StaysFalse([&] { return !TopLevelWindows(kScriptErrorWindowClass).empty(); }, 300));
    EXPECT_TRUE(TopLevelWindows(kScriptErrorWindowClass).empty());

    // Written while the browser is running: the next load of the page has to follow it without a
    // new setup.
    ASSERT_TRUE(registry::Key::Create(registry::Hive::CurrentUser, kBrowserMainKey)
                    .SetString("Error Dlg Display On Every Error", "yes"));
    ASSERT_TRUE(Browser().NavigateAndWait(window, Browser().Url("/error")));
    ASSERT_TRUE(WaitUntil([] { return !TopLevelWindows(kScriptErrorWindowClass).empty(); }));
    const std::vector<QWidget*> found = TopLevelWindows(kScriptErrorWindowClass);
    ASSERT_EQ(found.size(), 1u);
    auto* errorWindow = qobject_cast<ScriptErrorWindow*>(found[0]);
    ASSERT_NE(errorWindow, nullptr);
    // What the dialog suppression looks for: this process, "スクリプト" and "エラー" in the title.
    const std::string title = text::QStringToAnsi(errorWindow->windowTitle());
    EXPECT_NE(title.find(text::FromUtf8("スクリプト")), std::string::npos);
    EXPECT_NE(title.find(text::FromUtf8("エラー")), std::string::npos);
    EXPECT_TRUE(errorWindow->Text().contains(QStringLiteral("undefinedFunction")));
    EXPECT_TRUE(errorWindow->Text().contains(Browser().Url("/error").toString()));
    // The window must not block the browser, and the error must not show up as a message box as
    // well.
    EXPECT_FALSE(errorWindow->isModal());
    EXPECT_EQ(boxes_.count(), 0u);

    // A second error updates the one window; a close request closes it.
    ASSERT_TRUE(Browser().NavigateAndWait(window, Browser().Url("/error")));
    // Watched for 200 ms, so that a second window that opens late is noticed too.
    EXPECT_TRUE(test::StaysFalse(
        [&] { return TopLevelWindows(kScriptErrorWindowClass).size() != 1u; }, 200));
    EXPECT_EQ(TopLevelWindows(kScriptErrorWindowClass).size(), 1u);
    // A QPointer turns null when its object is destroyed, so the wait below needs the close to
    // delete the window and not just hide it.
    QPointer<QWidget> guard = found[0];
    found[0]->close();
    EXPECT_TRUE(WaitUntil([&] { return guard.isNull(); }));
}

// With the real message boxes an alert is a top-level "#32770" window of this process with the
// old caption and text, which holds the page's script until it is answered (as the dialog
// suppression answers it).
TEST_F(PageDialogsTest, RealAlertBoxIsADialogClassWindowTheSuppressionCanAnswer) {
    // Replaces the recorder with the real widgets for this test.
    ui::UseWidgetBackends();
    // Here the compiler turns the escapes into characters, so the page itself carries text beyond
    // ASCII.
    Browser().Page("/real",
                   "<html><body><script>alert('ActiveX \u5b89\u5168');"
                   "document.title = 'answered';</script></body></html>");
    QString seenTitle;
    QString seenText;
    QTimer poll;
    poll.setInterval(20);
    // Looks every 20 ms for a visible dialog, notes its title and text and presses OK. Hidden
    // boxes are passed over, so one that was already answered is not clicked again.
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        for (QWidget* w : TopLevelWindows(kDialogWindowClass)) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (box != nullptr && box->isVisible()) {
                seenTitle = box->windowTitle();
                seenText = box->text();
                box->button(QMessageBox::Ok)->click();
            }
        }
    });
    // Has to run before the page is opened: the alert holds the script until it is answered, and
    // this timer is what answers it.
    poll.start();
    BrowserWindow* window = Browser().OpenAndWait(Browser().Url("/real"));
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(WaitUntil([&] { return window->Page()->title() == QStringLiteral("answered"); }));
    EXPECT_EQ(seenTitle, kScriptDialogCaption);
    EXPECT_EQ(seenText, QStringLiteral("ActiveX \u5b89\u5168"));
    // Puts the recorder back, so that TearDown finds the state SetUp left.
    ui::SetMessageBoxService(&boxes_);
}

}  // namespace
}  // namespace kavo::browser
