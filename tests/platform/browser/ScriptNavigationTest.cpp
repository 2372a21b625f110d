// "javascript:" links of the top page and of its frames reach BeforeNavigate2 of the frame that
// runs them, before their script runs; a cancel keeps the script from running, and a page
// cannot use the same path to make a frame run an address.
#include <gtest/gtest.h>

#include <QTest>

#include "platform/browser/BrowserPage.h"
#include "platform/browser/BrowserWindow.h"
#include "platform/browser/PageBridge.h"
#include "tests/platform/browser/BrowserTestSupport.h"

namespace kavo::browser {
namespace {

using test::BrowserFixture;
using test::EventLog;
using test::WaitUntil;

class ScriptNavigationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        f_.Page("/top",
                "<html><head><title>start</title></head><body>"
                "<a id=t href=\" javascript:void(document.title='top ran')\">t</a>"
                "<a id=kept href=\"javascript:void(document.title='not run')\" "
                "onclick='return false'>k</a><iframe id=fr src='/f'></iframe></body></html>");
        f_.Page("/f",
                "<html><body><a id=l href=\"JavaScript:void(parent.document.title="
                "'frame ran')\">l</a></body></html>");
        w_ = f_.OpenAndWait(f_.Url("/top"), &log_);
        ASSERT_NE(w_, nullptr);
        log_->lines.clear();
    }
    QVariant Evaluate(const QString& script) { return w_->Page()->Bridge().Evaluate(script, true); }
    // The script's last value, true, says the page ran the click.
    void Click(const QString& element) {
        EXPECT_TRUE(Evaluate(element + QStringLiteral(".click(); true")).toBool())
            << element.toStdString();
    }

    BrowserFixture f_;
    EventLog* log_ = nullptr;
    BrowserWindow* w_ = nullptr;
};

TEST_F(ScriptNavigationTest, LinksOfThePageAndItsFramesReachBeforeNavigateAndRun) {
    Click(QStringLiteral("document.getElementById('t')"));
    ASSERT_TRUE(WaitUntil([&] { return w_->Page()->title() == QStringLiteral("top ran"); }));
    const QStringList top = log_->With(QStringLiteral("BeforeNavigate2"));
    ASSERT_EQ(top.size(), 1) << log_->lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(top[0].startsWith(QStringLiteral("BeforeNavigate2 top javascript:")))
        << top[0].toStdString();

    Click(QStringLiteral("document.getElementById('fr').contentDocument.getElementById('l')"));
    ASSERT_TRUE(WaitUntil([&] { return w_->Page()->title() == QStringLiteral("frame ran"); }));
    const QStringList both = log_->With(QStringLiteral("BeforeNavigate2"));
    ASSERT_EQ(both.size(), 2);
    // The frame's own event (its key path), the scheme as the browser writes URLs.
    EXPECT_TRUE(both[1].startsWith(QStringLiteral("BeforeNavigate2 1 javascript:")))
        << both[1].toStdString();

    // A link whose own handler says no is left to the page.
    Click(QStringLiteral("document.getElementById('kept')"));
    EXPECT_TRUE(test::StaysFalse(
        [&] { return log_->With(QStringLiteral("BeforeNavigate2")).size() != 2; }, 200));
    EXPECT_EQ(log_->With(QStringLiteral("BeforeNavigate2")).size(), 2);
    EXPECT_EQ(w_->Page()->title(), QStringLiteral("frame ran"));
}

TEST_F(ScriptNavigationTest, ACancelledAddressDoesNotRunAndPagesCannotForgeTheRun) {
    QObject::connect(w_->Page(), &BrowserPage::beforeNavigate, w_->Page(),
                     [](NavigationRequest& request) {
                         request.cancel = request.url.scheme() == QLatin1String("javascript");
                     });
    Click(QStringLiteral("document.getElementById('t')"));
    ASSERT_TRUE(
        WaitUntil([&] { return !log_->With(QStringLiteral("BeforeNavigate2")).isEmpty(); }));
    EXPECT_TRUE(
        test::StaysFalse([&] { return w_->Page()->title() != QStringLiteral("start"); }, 200));
    EXPECT_EQ(w_->Page()->title(), QStringLiteral("start"));
    // The page posts what the browser would send down, without the frame's secret.
    EXPECT_TRUE(Evaluate(QStringLiteral(
                             "frames[0].postMessage({__kavoDown: {keys: [], url: "
                             "\"javascript:void(parent.document.title='forged')\", secret: ''}}, "
                             "'*'); true"))
                    .toBool());
    EXPECT_TRUE(
        test::StaysFalse([&] { return w_->Page()->title() != QStringLiteral("start"); }, 300));
    EXPECT_EQ(w_->Page()->title(), QStringLiteral("start"));
}

}  // namespace
}  // namespace kavo::browser
