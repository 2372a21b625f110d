// Dialog suppression: real message boxes recognised by their titles and texts, answered Cancel
// then OK; script error windows closed; a page's alert closed by the process-wide timer, and left
// alone while suppression is off.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <functional>

#include "platform/browser/BrowserPage.h"
#include "platform/browser/BrowserWindow.h"
#include "platform/browser/PageDialogs.h"
#include "platform/browser/Window.h"
#include "platform/text/AnsiText.h"
#include "platform/ui/DialogItems.h"
#include "platform/ui/Services.h"
#include "platform/ui/WidgetBackends.h"
#include "tests/platform/browser/BrowserTestSupport.h"
#include "toolbar/band/TovelProcess.h"
#include "toolbar/pagetools/DialogSuppression.h"
#include "toolbar/pagetools/PopupSteps.h"

namespace kavo::pagetools {
namespace {

using test::WaitUntil;

// Shows a box of the real service; once it is up, tags it as the browser does and runs one scan.
struct ScanResult {
    int answered = 0;
    bool stillOpen = false;
    int answer = 0;
};

ScanResult ScanOneBox(const std::string& caption, const std::string& text, unsigned flags) {
    ui::WidgetMessageBoxService service;
    ScanResult result;
    auto* timer = new QTimer(qApp);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, qApp, [timer, &result] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            return;
        }
        timer->stop();
        timer->deleteLater();
        browser::SetWindowClass(box, QStringLiteral("#32770"));
        result.answered = ScanBrowserDialogs();
        result.stillOpen = box->isVisible();
        if (result.stillOpen) {
            box->reject();
        }
    });
    timer->start();
    result.answer = service.Show(nullptr, text, caption, flags);
    return result;
}

TEST(DialogSuppressionTest, BoxesAreAnsweredOnlyWhenTitleAndTextAreRecognised) {
    const std::string ie = "Microsoft Internet Explorer";
    struct Case {
        const char* name;
        std::string caption;
        std::u16string text;
        unsigned flags;
        int answered;
        int answer;
    };
    const Case cases[] = {
        {"ActiveX and safe, OK/Cancel: cancelled", ie,
         u"このページの ActiveX コントロールは安全ではありません", ui::MB_OKCANCEL, 1,
         ui::IDCANCEL},
        {"cannot open, OK alone: acknowledged", ie, u"ページを開けません。", ui::MB_OK, 1,
         ui::IDOK},
        {"may not show correctly", ie, u"このページは正確に表示されない可能性があります", ui::MB_OK,
         1, ui::IDOK},
        {"ActiveX without safe stays", ie, u"ActiveX コントロールがあります", ui::MB_OK, 0, 0},
        {"another caption stays", "Other", u"ページを開けません。", ui::MB_OK, 0, 0},
        {"offline in the title", text::WideToAnsi(u"オフラインでは使用できません"), u"何か",
         ui::MB_OKCANCEL, 1, ui::IDCANCEL},
        {"the short title reads another item", "Internet Explorer",
         u"スクリプトを実行しても安全だとマークされている", ui::MB_OK, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScanResult r = ScanOneBox(c.caption, text::WideToAnsi(c.text), c.flags);
        EXPECT_EQ(r.answered, c.answered);
        EXPECT_EQ(r.stillOpen, c.answered == 0);
        if (c.answered != 0) {
            EXPECT_EQ(r.answer, c.answer);
        }
    }
}

TEST(DialogSuppressionTest, ScriptErrorWindowsCloseWhenTheirTitleNamesAScriptError) {
    QWidget owner;
    browser::ScriptErrorWindow* window =
        browser::ShowScriptError(&owner, {QStringLiteral("x"), 1, {}});
    ASSERT_NE(window, nullptr);
    const QPointer<browser::ScriptErrorWindow> alive(window);
    window->setWindowTitle(QStringLiteral("Internet Explorer スクリプト"));
    EXPECT_EQ(ScanBrowserDialogs(), 0);
    EXPECT_TRUE(window->isVisible());
    window->setWindowTitle(browser::kScriptErrorTitle);
    EXPECT_EQ(ScanBrowserDialogs(), 1);
    EXPECT_TRUE(WaitUntil([&] { return !alive || !alive->isVisible(); }, 2000));
}

// A page's alert that the old browser showed for a page it could not open.
const QByteArray kAlertPage =
    "<html><body><script>"
    "alert('\\u30da\\u30fc\\u30b8\\u3092\\u958b\\u3051\\u307e\\u305b\\u3093');"  // ページを開けません
    "document.title = 'after';</script></body></html>";

TEST(DialogSuppressionTest, ThePageAlertIsClosedByTheTimerAndLeftAloneWhileOff) {
    ui::UseWidgetBackends();
    test::BrowserFixture f;
    f.Page("/alert", kAlertPage);
    // The process-wide timer as the library runs it.
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &tick, &DialogSuppressionTick);
    tick.start(500);

    tovel::TovelProcess().dialogSuppression = true;
    browser::BrowserWindow* window = f.Process().OpenWindow(f.Url("/alert"));
    ASSERT_TRUE(
        WaitUntil([&] { return window->Page()->title() == QStringLiteral("after"); }, 10000));

    // While off, a tick leaves the box up; switched on, the timer's next tick closes it. The box
    // runs its own event loop, so the checks run from a timer inside it.
    tovel::TovelProcess().dialogSuppression = false;
    int leftAlone = -1;
    bool visibleWhileOff = false;
    auto* probe = new QTimer(qApp);
    probe->setInterval(10);
    QObject::connect(probe, &QTimer::timeout, qApp, [&, probe] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            return;
        }
        probe->stop();
        probe->deleteLater();
        DialogSuppressionTick();
        leftAlone = box->isVisible() ? 0 : 1;
        visibleWhileOff = box->isVisible();
        tovel::TovelProcess().dialogSuppression = true;
    });
    probe->start();
    browser::BrowserWindow* second = f.Process().OpenWindow(f.Url("/alert"));
    EXPECT_TRUE(
        WaitUntil([&] { return second->Page()->title() == QStringLiteral("after"); }, 10000));
    EXPECT_EQ(leftAlone, 0);
    EXPECT_TRUE(visibleWhileOff);
    ui::SetMessageBoxService(nullptr);
}

}  // namespace
}  // namespace kavo::pagetools
